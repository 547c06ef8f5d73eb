/*
 * Moves payload bytes between message blocks and a store. Reads go through m_buffer whether the
 * store is lent or owned; m_owned is set only for a store made here.
 */
#include "channel/CmdPayloadBuffer.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"

#include <new>

namespace {

// Payload stores start at this size and grow by it.
constexpr int32_t kStoreIncrement = 8192;

} // namespace

void CCmdPayloadBuffer::ReadFrom(const CCmdBlockReader& block) {
    auto store = std::make_unique<CPersistentMemoryBuffer>(kStoreIncrement);
    const auto size = static_cast<unsigned>(block.PayloadSize());
    if (size > 0 && store->Write(block.Payload(), 1, size) != size)
        throw std::bad_alloc();
    store->ResetPosition();
    // The former store is replaced only once the copy succeeded, so a failed write leaves it in
    // place.
    m_owned = std::move(store);
    m_buffer = m_owned.get();
}

CCmdBlockWriter CCmdPayloadBuffer::MakeBlock(int32_t code, int32_t size) const {
    if (!m_buffer)
        return CCmdBlockWriter(code, size, nullptr, 0);
    m_buffer->ResetPosition();
    return CCmdBlockWriter(code, size, m_buffer->GetBuffer(), m_buffer->GetSize());
}
