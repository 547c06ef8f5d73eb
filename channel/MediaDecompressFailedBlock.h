/*
 * Ties the common rendering-failure block to the decompression message code and command name;
 * everything else is inherited.
 */
#pragma once

#include "channel/RenderingFailureBlock.h"
#include "channel/VsmMsgCodes.h"

// A decompression failed (409), with the error.
class CMediaDecompressFailedBlock : public CRenderingFailureBlock {
public:
    // The placeholder values name no asset and no defined class, and the error starts as unknown.
    CMediaDecompressFailedBlock()
        : CRenderingFailureBlock(MSG_MEDIA_DECOMPRESS_FAILED, "CMediaDecompressFailedCmd",
                                 CId::NoId(), ASSET_UNDEFINED_REND_CLASS, VSM_E_UNKNOWN) {}
    CMediaDecompressFailedBlock(const CId& assetId, RendClassType renderClass, int32_t error)
        : CRenderingFailureBlock(MSG_MEDIA_DECOMPRESS_FAILED, "CMediaDecompressFailedCmd", assetId,
                                 renderClass, error) {}
};
