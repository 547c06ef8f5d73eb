#pragma once

#include "channel/MediaDecompressedBlock.h"
#include "commands/RenderingStreamCmd.h"

#include <cstdint>
#include <optional>

class ICmdServices;

// A decompression finished (408).
class CMediaDecompressedCmd : public CRenderingStreamCmd {
public:
    CMediaDecompressedCmd() : CRenderingStreamCmd(CMediaDecompressedBlock()) {}
    // What the command is given stays with the caller.
    explicit CMediaDecompressedCmd(CPersistentMemoryBuffer* stream)
        : CRenderingStreamCmd(CMediaDecompressedBlock(stream)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

private:
    // Takes the finished rendering into the model; 0 or the failure's code,
    // or nothing for an answer that is not the running request's (the host
    // is not told of it).
    std::optional<int32_t> Apply(ICmdServices& services, const RenderingStream& stream);
};
