/*
 * Supplies the shared rendering-failure command with a decompression block, default or built from
 * asset, render class and error, and adds the Execute and class id that belong to it.
 */
#pragma once

#include "channel/MediaDecompressFailedBlock.h"
#include "commands/RenderingFailureCmd.h"

// A decompression failed (409), with the error.
class CMediaDecompressFailedCmd : public CRenderingFailureCmd {
public:
    CMediaDecompressFailedCmd() : CRenderingFailureCmd(CMediaDecompressFailedBlock()) {}
    CMediaDecompressFailedCmd(const CId& assetId, RendClassType renderClass, int32_t error)
        : CRenderingFailureCmd(CMediaDecompressFailedBlock(assetId, renderClass, error)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
