#pragma once

#include "commands/CmdPayloadBuffer.h"
#include "commands/RenderingStream.h"
#include "commands/VsmServicesCmd.h"

class CVqsAsset;
class CVsmFileLocator;

// The block shared by the commands that carry a rendering stream as their
// payload (406, 408): asset id, rendering id, render class, locator path,
// render parameters, the media formats of both states, plug-in id, name,
// description and version, big-endian.
class CRenderingStreamCmd : public CVsmServicesCmd {
public:
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    // The rendering stream, positioned at its start after Initialize.
    CPersistentMemoryBuffer* GetStream() const { return m_stream.Get(); }
    bool OwnsStream() const { return m_stream.IsOwned(); }

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal). A stream passed in stays with the caller.
    CRenderingStreamCmd(int32_t code, const char* className, CPersistentMemoryBuffer* stream)
        : m_code(code), m_className(className), m_stream(stream) {}

#ifndef VSM_CONTROL_BUILD
    // The stream from its start, read whole; empty without a stream.
    RenderingStream ReadStream() const;
    // Gives the media file the asset's media date. A failure (no media date,
    // times that cannot be set) is logged and the command goes on.
    void SetMediaDate(CVqsAsset* asset, const CVsmFileLocator& file);
#endif

private:
    int32_t m_code;
    const char* m_className;
    CCmdPayloadBuffer m_stream;
};
