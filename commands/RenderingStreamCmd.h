#pragma once

#include "channel/RenderingStream.h"
#include "channel/RenderingStreamBlock.h"
#include "commands/VsmServicesCmd.h"

#include <utility>

class CVqsAsset;
class CVsmFileLocator;

// The commands that carry a rendering stream as their payload (406, 408).
class CRenderingStreamCmd : public CVsmServicesCmd {
public:
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    // The rendering stream, positioned at its start after Initialize.
    CPersistentMemoryBuffer* GetStream() const { return m_block.GetStream(); }
    bool OwnsStream() const { return m_block.OwnsStream(); }

protected:
    explicit CRenderingStreamCmd(CRenderingStreamBlock block) : m_block(std::move(block)) {}

    // The stream from its start, read whole; empty without a stream.
    RenderingStream ReadStream() const;
    // Gives the media file the asset's media date. A failure (no media date,
    // times that cannot be set) is logged and the command goes on.
    void SetMediaDate(CVqsAsset* asset, const CVsmFileLocator& file);

private:
    CRenderingStreamBlock m_block;
};
