#pragma once

#include "channel/RenderingStreamBlock.h"
#include "channel/VsmMsgCodes.h"

// A compression finished (406).
class CMediaCompressedBlock : public CRenderingStreamBlock {
public:
    CMediaCompressedBlock()
        : CRenderingStreamBlock(MSG_MEDIA_COMPRESSED, "CMediaCompressedCmd", nullptr) {}
    // What the command is given stays with the caller.
    explicit CMediaCompressedBlock(CPersistentMemoryBuffer* stream)
        : CRenderingStreamBlock(MSG_MEDIA_COMPRESSED, "CMediaCompressedCmd", stream) {}
};
