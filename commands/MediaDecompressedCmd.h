#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/RenderingStreamCmd.h"

class ICmdServices;

// A decompression finished (408).
class CMediaDecompressedCmd : public CRenderingStreamCmd {
public:
    CMediaDecompressedCmd()
        : CRenderingStreamCmd(MSG_MEDIA_DECOMPRESSED, "CMediaDecompressedCmd", nullptr) {}
    // What the command is given stays with the caller.
    explicit CMediaDecompressedCmd(CPersistentMemoryBuffer* stream)
        : CRenderingStreamCmd(MSG_MEDIA_DECOMPRESSED, "CMediaDecompressedCmd", stream) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

#ifndef VSM_CONTROL_BUILD
private:
    // Takes the finished rendering into the model; 0 or the failure's code.
    int32_t Apply(ICmdServices& services, const RenderingStream& stream);
#endif
};
