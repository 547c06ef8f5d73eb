#include "commands/RenderingStreamCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"

#ifndef VSM_CONTROL_BUILD
#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmFileLocator.h"
#include "media/VqsAsset.h"
#endif

namespace {

// Payload words only.
constexpr int32_t kBlockSize = 24;

} // namespace

void CRenderingStreamCmd::Send() {
    CCmdLogScope scope(std::string(m_className) + "::Send");
    m_stream.MakeBlock(m_code, kBlockSize).Send();
}

void CRenderingStreamCmd::Initialize(CVsmMsg* received) {
    const std::string context = std::string(m_className) + "::Initialize";
    CCmdBlockReader block(received, m_code, kBlockSize, CCmdBlockReader::PayloadWords::Present,
                          context.c_str());
    m_stream.ReadFrom(block);
}

#ifndef VSM_CONTROL_BUILD

RenderingStream CRenderingStreamCmd::ReadStream() const {
    CPersistentMemoryBuffer* stream = m_stream.Get();
    if (!stream)
        return RenderingStream();
    stream->ResetPosition();
    return ReadRenderingStream(*stream);
}

void CRenderingStreamCmd::SetMediaDate(CVqsAsset* asset, const CVsmFileLocator& file) {
    if (asset->SetFileToMediaDate(file.GetPath()) != VSM_OK)
        VSM_LOG(LOG_LEVEL_ERROR, "The media file keeps its times: " << file.GetPath());
}

#endif
