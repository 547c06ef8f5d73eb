#pragma once

#include "channel/RenderingFailureBlock.h"
#include "commands/VsmServicesCmd.h"

#include <utility>

// The commands that report a failed compression or decompression of an
// asset's render class, with its error (407, 409).
class CRenderingFailureCmd : public CVsmServicesCmd {
public:
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    const CId& GetAssetId() const { return m_block.GetAssetId(); }
    RendClassType GetRenderClass() const { return m_block.GetRenderClass(); }
    int32_t GetError() const { return m_block.GetError(); }

protected:
    explicit CRenderingFailureCmd(CRenderingFailureBlock block) : m_block(std::move(block)) {}

private:
    CRenderingFailureBlock m_block;
};
