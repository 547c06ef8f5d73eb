/*
 * Binds the shared rendering-failure command to the compression block: both constructors build
 * that block and pass it to the base, and this class adds only Execute and the class id.
 */
#pragma once

#include "channel/MediaCompressFailedBlock.h"
#include "commands/RenderingFailureCmd.h"

// A compression failed (407), with the error.
class CMediaCompressFailedCmd : public CRenderingFailureCmd {
public:
    CMediaCompressFailedCmd() : CRenderingFailureCmd(CMediaCompressFailedBlock()) {}
    CMediaCompressFailedCmd(const CId& assetId, RendClassType renderClass, int32_t error)
        : CRenderingFailureCmd(CMediaCompressFailedBlock(assetId, renderClass, error)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
