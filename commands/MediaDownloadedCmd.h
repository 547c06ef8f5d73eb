#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/AssetRenderClassCmd.h"

// Media of an asset arrived in the cache (404).
class CMediaDownloadedCmd : public CAssetRenderClassCmd {
public:
    CMediaDownloadedCmd()
        : CAssetRenderClassCmd(MSG_MEDIA_DOWNLOADED, "CMediaDownloadedCmd", CId::NoId(),
                               ASSET_UNDEFINED_REND_CLASS) {}
    CMediaDownloadedCmd(const CId& assetId, RendClassType renderClass)
        : CAssetRenderClassCmd(MSG_MEDIA_DOWNLOADED, "CMediaDownloadedCmd", assetId, renderClass) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
