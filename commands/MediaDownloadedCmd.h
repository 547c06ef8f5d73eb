/*
 * Wraps a block naming an asset and a render class; the default constructor leaves that block for
 * Initialize to fill before Execute reads it.
 */
#pragma once

#include "channel/MediaDownloadedBlock.h"
#include "commands/AssetRenderClassCmd.h"

// Media of an asset arrived in the cache (404).
class CMediaDownloadedCmd : public CAssetRenderClassCmd {
public:
    CMediaDownloadedCmd() : CAssetRenderClassCmd(CMediaDownloadedBlock()) {}
    CMediaDownloadedCmd(const CId& assetId, RendClassType renderClass)
        : CAssetRenderClassCmd(CMediaDownloadedBlock(assetId, renderClass)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
