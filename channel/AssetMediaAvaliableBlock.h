/*
 * Binds the render-class block to the media-available message code, adding no fields or methods
 * beyond its two constructors.
 */
#pragma once

#include "channel/AssetRenderClassBlock.h"
#include "channel/VsmMsgCodes.h"

// Media of an asset became available (410).
class CAssetMediaAvaliableBlock : public CAssetRenderClassBlock {
public:
    // Even without arguments the message code is set; the asset is NoId and the class undefined.
    CAssetMediaAvaliableBlock()
        : CAssetRenderClassBlock(MSG_ASSET_MEDIA_AVAILABLE, "CAssetMediaAvaliableCmd", CId::NoId(),
                                 ASSET_UNDEFINED_REND_CLASS) {}
    CAssetMediaAvaliableBlock(const CId& assetId, RendClassType renderClass)
        : CAssetRenderClassBlock(MSG_ASSET_MEDIA_AVAILABLE, "CAssetMediaAvaliableCmd", assetId,
                                 renderClass) {}
};
