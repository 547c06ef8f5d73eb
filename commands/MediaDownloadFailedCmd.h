#pragma once

#include "channel/MediaDownloadFailedBlock.h"
#include "commands/VsmServicesCmd.h"

#include <string>

// Downloading media of an asset failed (405), with the error and its text.
class CMediaDownloadFailedCmd : public CVsmServicesCmd {
public:
    CMediaDownloadFailedCmd() = default;
    CMediaDownloadFailedCmd(const CId& assetId, RendClassType renderClass, int32_t error,
                            const std::string& text)
        : m_block(assetId, renderClass, error, text) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    const CId& GetAssetId() const { return m_block.GetAssetId(); }
    RendClassType GetRenderClass() const { return m_block.GetRenderClass(); }
    int32_t GetError() const { return m_block.GetError(); }
    const std::string& GetText() const { return m_block.GetText(); }
    // The target goes even with bytes in it, with the part files beside it
    // that nobody holds open: the program that wrote them is gone and nothing
    // will finish them.
    void RemovePartialTarget() { m_removePartialTarget = true; }

private:
    CMediaDownloadFailedBlock m_block;
    bool m_removePartialTarget = false;
};
