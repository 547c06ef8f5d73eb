#pragma once

#include "commands/VsmServicesCmd.h"
#include "foundation/ErrorCodes.h"
#include "foundation/RenderClasses.h"

#include <string>

// Downloading media of an asset failed (405), with the error and its text.
class CMediaDownloadFailedCmd : public CVsmServicesCmd {
public:
    CMediaDownloadFailedCmd() = default;
    CMediaDownloadFailedCmd(const CId& assetId, RendClassType renderClass, int32_t error,
                            const std::string& text);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    const CId& GetAssetId() const { return m_assetId; }
    RendClassType GetRenderClass() const { return m_renderClass; }
    int32_t GetError() const { return m_error; }
    const std::string& GetText() const { return m_text; }

private:
    CId m_assetId = CId::NoId();
    RendClassType m_renderClass = ASSET_UNDEFINED_REND_CLASS;
    int32_t m_error = VSM_E_UNKNOWN;
    std::string m_text;
};
