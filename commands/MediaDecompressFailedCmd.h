#pragma once

#include "commands/VsmServicesCmd.h"
#include "foundation/ErrorCodes.h"

// A decompression failed (409), with the error.
class CMediaDecompressFailedCmd : public CVsmServicesCmd {
public:
    CMediaDecompressFailedCmd() = default;
    // renderClass is a RendClassType (1 source to 4 lossless).
    CMediaDecompressFailedCmd(const CId& assetId, int32_t renderClass, int32_t error);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    const CId& GetAssetId() const { return m_assetId; }
    int32_t GetRenderClass() const { return m_renderClass; }
    int32_t GetError() const { return m_error; }

private:
    CId m_assetId = CId::NoId();
    int32_t m_renderClass = 0;
    int32_t m_error = VSM_E_UNKNOWN;
};
