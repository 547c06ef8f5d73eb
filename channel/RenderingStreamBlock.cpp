/*
 * Sends a rendering stream as the payload of a block and takes it back on receipt, without looking
 * at its items. The 24 fixed bytes are the 16-byte header plus the payload words.
 */
#include "channel/RenderingStreamBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"

namespace {

// Payload words only.
constexpr int32_t kBlockSize = 24;

} // namespace

void CRenderingStreamBlock::Send() const {
    CCmdLogScope scope(std::string(m_className) + "::Send");
    m_stream.MakeBlock(m_code, kBlockSize).Send();
}

void CRenderingStreamBlock::Initialize(CVsmMsg* received) {
    const std::string context = std::string(m_className) + "::Initialize";
    CCmdBlockReader block(received, m_code, kBlockSize, CCmdBlockReader::PayloadWords::Present,
                          context.c_str());
    m_stream.ReadFrom(block);
}
