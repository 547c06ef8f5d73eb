/*
 * Specialises the asset-and-render-class block with the message code and command name for arrived
 * media, adding no fields.
 */
#pragma once

#include "channel/AssetRenderClassBlock.h"
#include "channel/VsmMsgCodes.h"

// Media of an asset arrived in the cache (404).
class CMediaDownloadedBlock : public CAssetRenderClassBlock {
public:
    // Names no asset and no defined class until real values replace these.
    CMediaDownloadedBlock()
        : CAssetRenderClassBlock(MSG_MEDIA_DOWNLOADED, "CMediaDownloadedCmd", CId::NoId(),
                                 ASSET_UNDEFINED_REND_CLASS) {}
    CMediaDownloadedBlock(const CId& assetId, RendClassType renderClass)
        : CAssetRenderClassBlock(MSG_MEDIA_DOWNLOADED, "CMediaDownloadedCmd", assetId,
                                 renderClass) {}
};
