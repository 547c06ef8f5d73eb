#pragma once

#include "commands/VsmServicesCmd.h"
#include "foundation/ErrorCodes.h"

#include <string>

// Downloading media of an asset failed (405), with the error and its text.
class CMediaDownloadFailedCmd : public CVsmServicesCmd {
public:
    CMediaDownloadFailedCmd() = default;
    CMediaDownloadFailedCmd(const CId& assetId, int32_t renderClass, int32_t error,
                            const std::string& text);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    const CId& GetAssetId() const { return m_assetId; }
    int32_t GetRenderClass() const { return m_renderClass; }
    int32_t GetError() const { return m_error; }
    const std::string& GetText() const { return m_text; }

private:
    CId m_assetId = CId::NoId();
    int32_t m_renderClass = 0;
    int32_t m_error = VSM_E_UNKNOWN;
    std::string m_text;
};
