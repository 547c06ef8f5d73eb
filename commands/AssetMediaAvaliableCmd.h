#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/AssetRenderClassCmd.h"

// Media of an asset became available (410).
class CAssetMediaAvaliableCmd : public CAssetRenderClassCmd {
public:
    CAssetMediaAvaliableCmd()
        : CAssetRenderClassCmd(MSG_ASSET_MEDIA_AVAILABLE, "CAssetMediaAvaliableCmd", CId::NoId(),
                               ASSET_UNDEFINED_REND_CLASS) {}
    CAssetMediaAvaliableCmd(const CId& assetId, RendClassType renderClass)
        : CAssetRenderClassCmd(MSG_ASSET_MEDIA_AVAILABLE, "CAssetMediaAvaliableCmd", assetId,
                               renderClass) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
