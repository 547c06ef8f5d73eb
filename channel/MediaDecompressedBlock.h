#pragma once

#include "channel/RenderingStreamBlock.h"
#include "channel/VsmMsgCodes.h"

// A decompression finished (408).
class CMediaDecompressedBlock : public CRenderingStreamBlock {
public:
    CMediaDecompressedBlock()
        : CRenderingStreamBlock(MSG_MEDIA_DECOMPRESSED, "CMediaDecompressedCmd", nullptr) {}
    // What the command is given stays with the caller.
    explicit CMediaDecompressedBlock(CPersistentMemoryBuffer* stream)
        : CRenderingStreamBlock(MSG_MEDIA_DECOMPRESSED, "CMediaDecompressedCmd", stream) {}
};
