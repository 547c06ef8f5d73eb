#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/RenderingFailureCmd.h"

// A compression failed (407), with the error.
class CMediaCompressFailedCmd : public CRenderingFailureCmd {
public:
    CMediaCompressFailedCmd()
        : CRenderingFailureCmd(MSG_MEDIA_COMPRESS_FAILED, "CMediaCompressFailedCmd", CId::NoId(),
                               ASSET_UNDEFINED_REND_CLASS, VSM_E_UNKNOWN) {}
    CMediaCompressFailedCmd(const CId& assetId, RendClassType renderClass, int32_t error)
        : CRenderingFailureCmd(MSG_MEDIA_COMPRESS_FAILED, "CMediaCompressFailedCmd", assetId,
                               renderClass, error) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
