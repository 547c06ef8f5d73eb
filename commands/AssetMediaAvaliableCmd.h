/*
 * Supplies the block for its message and leaves sending, initializing and the getters to the base,
 * which keeps it by value as a CAssetRenderClassBlock.
 */
#pragma once

#include "channel/AssetMediaAvaliableBlock.h"
#include "commands/AssetRenderClassCmd.h"

// Media of an asset became available (410).
class CAssetMediaAvaliableCmd : public CAssetRenderClassCmd {
public:
    CAssetMediaAvaliableCmd() : CAssetRenderClassCmd(CAssetMediaAvaliableBlock()) {}
    CAssetMediaAvaliableCmd(const CId& assetId, RendClassType renderClass)
        : CAssetRenderClassCmd(CAssetMediaAvaliableBlock(assetId, renderClass)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
