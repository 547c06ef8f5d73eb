#pragma once

#include "channel/CmdPayloadBuffer.h"

#include <cstdint>

struct CVsmMsg;

// The block shared by the commands that carry a rendering stream as their
// payload (406, 408): asset id, rendering id, render class, locator path,
// render parameters, the media formats of both states, plug-in id, name,
// description and version, big-endian.
class CRenderingStreamBlock {
public:
    // The rendering stream, positioned at its start after Initialize.
    CPersistentMemoryBuffer* GetStream() const { return m_stream.Get(); }
    bool OwnsStream() const { return m_stream.IsOwned(); }

    // Sends the stream as the payload of a block of the code without waiting.
    void Send() const;
    // Takes a copy of the stream from a block of the code and frees the
    // block; throws, with the block freed, when the block is not one of the
    // code's.
    void Initialize(CVsmMsg* block);

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal). A stream passed in stays with the caller.
    CRenderingStreamBlock(int32_t code, const char* className, CPersistentMemoryBuffer* stream)
        : m_code(code), m_className(className), m_stream(stream) {}

private:
    int32_t m_code;
    const char* m_className;
    CCmdPayloadBuffer m_stream;
};
