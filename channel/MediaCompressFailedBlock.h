/*
 * Binds the common rendering-failure block to the compression message code and command name,
 * adding no state of its own.
 */
#pragma once

#include "channel/RenderingFailureBlock.h"
#include "channel/VsmMsgCodes.h"

// A compression failed (407), with the error.
class CMediaCompressFailedBlock : public CRenderingFailureBlock {
public:
    // Starts with no asset, an undefined class and an unknown error as placeholders.
    CMediaCompressFailedBlock()
        : CRenderingFailureBlock(MSG_MEDIA_COMPRESS_FAILED, "CMediaCompressFailedCmd", CId::NoId(),
                                 ASSET_UNDEFINED_REND_CLASS, VSM_E_UNKNOWN) {}
    CMediaCompressFailedBlock(const CId& assetId, RendClassType renderClass, int32_t error)
        : CRenderingFailureBlock(MSG_MEDIA_COMPRESS_FAILED, "CMediaCompressFailedCmd", assetId,
                                 renderClass, error) {}
};
