#pragma once

#include "commands/CmdPayloadBuffer.h"
#include "commands/VsmServicesCmd.h"

// A compression finished (406). The payload is the rendering stream: asset id, rendering id, render
// class, locator path, render parameters, the media formats of both states,
// plug-in id, name, description and version, big-endian.
class CMediaCompressedCmd : public CVsmServicesCmd {
public:
    CMediaCompressedCmd() = default;
    // The store stays with the caller.
    explicit CMediaCompressedCmd(CPersistentMemoryBuffer* stream) : m_stream(stream) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    // The rendering stream, positioned at its start after Initialize.
    CPersistentMemoryBuffer* GetStream() const { return m_stream.Get(); }
    bool OwnsStream() const { return m_stream.IsOwned(); }

private:
    CCmdPayloadBuffer m_stream;
};
