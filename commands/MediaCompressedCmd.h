#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/RenderingStreamCmd.h"

class ICmdServices;

// A compression finished (406).
class CMediaCompressedCmd : public CRenderingStreamCmd {
public:
    CMediaCompressedCmd()
        : CRenderingStreamCmd(MSG_MEDIA_COMPRESSED, "CMediaCompressedCmd", nullptr) {}
    // What the command is given stays with the caller.
    explicit CMediaCompressedCmd(CPersistentMemoryBuffer* stream)
        : CRenderingStreamCmd(MSG_MEDIA_COMPRESSED, "CMediaCompressedCmd", stream) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

#ifndef VSM_CONTROL_BUILD
private:
    // Takes the finished rendering into the model; 0 or the failure's code.
    int32_t Apply(ICmdServices& services, const RenderingStream& stream);
#endif
};
