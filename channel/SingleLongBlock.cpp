/*
 * Moves one long between processes in a 20-byte block whose code and log name come from the
 * derived class. Send and Initialize use the same offset.
 */
#include "channel/SingleLongBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"

namespace {

// 16 the value
constexpr int32_t kBlockSize = 20;
constexpr int32_t kValue = 16;

} // namespace

void CSingleLongBlock::Send() const {
    CCmdLogScope scope(std::string(m_className) + "::Send");
    CCmdBlockWriter block(m_code, kBlockSize);
    block.PutLong(kValue, m_value);
    block.Send();
}

void CSingleLongBlock::Initialize(CVsmMsg* received) {
    const std::string context = std::string(m_className) + "::Initialize";
    CCmdBlockReader block(received, m_code, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          context.c_str());
    // Assigned only after the reader accepted the block, so a refusal keeps the old value.
    m_value = block.GetLong(kValue);
}
