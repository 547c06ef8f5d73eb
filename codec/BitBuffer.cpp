/*
 * Moves coded bytes out of and into one bit buffer. Writing hands staged bytes and the
 * accumulator's whole bytes to the caller; reading keeps appended bytes behind a bit cursor and
 * drops consumed ones when room runs out. Both use the same storage from its start, so a buffer
 * serves one direction at a time.
 */
#include "codec/BitBuffer.h"

#include <algorithm>

namespace {
constexpr size_t kSlackBytes = 64;
}

CBitBuffer::CBitBuffer(size_t capacityBits) : m_capacityBytes((capacityBits + 7) / 8) {
    if (m_capacityBytes > 0)
        m_bytes.assign(m_capacityBytes + kSlackBytes, 0);
}

int32_t CBitBuffer::TakeBytes(uint8_t* out) {
    // The writer stages only full 32-bit words, so up to 31 bits wait here: 29 give three bytes
    // and leave 5 bits.
    while (m_fill >= 8) {
        m_bytes[m_staged++] = static_cast<uint8_t>(m_acc >> 56);
        m_acc <<= 8;
        m_fill -= 8;
    }
    const size_t count = m_staged;
    std::memcpy(out, m_bytes.data(), count);
    m_staged = 0;
    return static_cast<int32_t>(count);
}

int32_t CBitBuffer::FlushBytes(uint8_t* out) {
    int32_t count = TakeBytes(out);
    if (m_fill > 0) {
        out[count++] = static_cast<uint8_t>(m_acc >> 56);
        m_acc = 0;
        m_fill = 0;
    }
    return count;
}

bool CBitBuffer::Append(const void* data, size_t size) {
    uint8_t* const space = AppendSpace(size);
    if (!space)
        return false;
    std::memcpy(space, data, size);
    Appended(size);
    return true;
}

uint8_t* CBitBuffer::AppendSpace(size_t size) {
    if (m_bytes.empty())
        return nullptr;
    if (m_end + size > m_capacityBytes)
        Compact();
    if (m_end + size > m_capacityBytes)
        return nullptr;
    return m_bytes.data() + m_end;
}

void CBitBuffer::Compact() {
    const size_t firstByte = m_read >> 3;
    if (firstByte == 0)
        return;
    std::memmove(m_bytes.data(), m_bytes.data() + firstByte, m_end - firstByte);
    m_end -= firstByte;
    // Keeps the place within the byte: a cursor at bit 19 drops 2 bytes and becomes 3.
    m_read &= 7;
}
