#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/RenderingFailureCmd.h"

// A decompression failed (409), with the error.
class CMediaDecompressFailedCmd : public CRenderingFailureCmd {
public:
    CMediaDecompressFailedCmd()
        : CRenderingFailureCmd(MSG_MEDIA_DECOMPRESS_FAILED, "CMediaDecompressFailedCmd",
                               CId::NoId(), ASSET_UNDEFINED_REND_CLASS, VSM_E_UNKNOWN) {}
    CMediaDecompressFailedCmd(const CId& assetId, RendClassType renderClass, int32_t error)
        : CRenderingFailureCmd(MSG_MEDIA_DECOMPRESS_FAILED, "CMediaDecompressFailedCmd", assetId,
                               renderClass, error) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
