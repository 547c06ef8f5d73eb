/*
 * Keeps a run of bytes in one heap block with a read and write position, an end of data and a
 * capacity. Both forms of writing first reserve room, which grows the block if needed and zeroes a
 * gap, and only then copy and move the position and the end of data. Reading stops at the end of
 * data, not at the capacity. A failure mark makes the remaining count zero until the position is
 * reset or a block is attached or detached.
 */
#include "foundation/PersistentMemoryBuffer.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr uint64_t kMaxLength = std::numeric_limits<int32_t>::max();

// A capacity is unsigned and may exceed what a signed position can hold: 3000000000 becomes
// 2147483647 here instead of a negative number.
int32_t ClampLength(uint32_t size) {
    return static_cast<int32_t>(std::min<uint64_t>(size, kMaxLength));
}

} // namespace

CPersistentMemoryBuffer::CPersistentMemoryBuffer(int32_t increment) : m_increment(increment) {}

CPersistentMemoryBuffer::CPersistentMemoryBuffer(void* data, uint32_t size) {
    Attach(data, size);
}

// The capacity starts at 0 and is set only once the bytes are copied, so it never describes a
// block that is not there. The increment is kept even without a block, so such a copy can still
// grow.
CPersistentMemoryBuffer::CPersistentMemoryBuffer(const CPersistentMemoryBuffer& other)
    : CPersistentStore(other), m_increment(other.m_increment), m_position(other.m_position),
      m_used(other.m_used), m_failed(other.m_failed) {
    if (other.m_data && other.m_capacity > 0) {
        m_data = static_cast<unsigned char*>(std::malloc(other.m_capacity));
        if (m_data) {
            std::memcpy(m_data, other.m_data, other.m_capacity);
            m_capacity = other.m_capacity;
        }
    }
    if (!m_data) {
        m_position = 0;
        m_used = 0;
    }
}

CPersistentMemoryBuffer::~CPersistentMemoryBuffer() {
    std::free(m_data);
}

// Must run before the copy of a write, while m_used still marks the old end. With 4 bytes used and
// the position at 10, bytes 4 to 9 are zeroed.
bool CPersistentMemoryBuffer::Reserve(uint64_t end) {
    if (end > m_capacity && !Grow(end))
        return false;
    // A position set past the data leaves a gap; it holds zeros, never stale memory.
    if (m_position > m_used)
        std::memset(m_data + m_used, 0, static_cast<size_t>(m_position - m_used));
    return true;
}

// Rounds up to whole increments. Capacity 100, increment 64 and end 230 give (130 + 63) / 64 = 3
// steps, so 292 bytes. The end must lie beyond the capacity, as Reserve ensures, or the unsigned
// subtraction would wrap.
bool CPersistentMemoryBuffer::Grow(uint64_t end) {
    if (m_increment <= 0 || end > kMaxLength)
        return false;
    const uint64_t step = static_cast<uint64_t>(m_increment);
    const uint64_t steps = (end - m_capacity + step - 1) / step;
    const uint64_t capacity = m_capacity + steps * step;
    if (capacity > std::numeric_limits<uint32_t>::max())
        return false;
    // The result goes to a local first: when realloc fails the old block stays valid and owned. On
    // success the block may have moved, so pointers taken from GetBuffer earlier no longer hold.
    void* grown = std::realloc(m_data, static_cast<size_t>(capacity));
    if (!grown)
        return false;
    m_data = static_cast<unsigned char*>(grown);
    m_capacity = static_cast<uint32_t>(capacity);
    return true;
}

unsigned int CPersistentMemoryBuffer::Write(const void* buffer, unsigned int size,
                                            unsigned int count) {
    // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32.
    const uint64_t n = static_cast<uint64_t>(size) * count;
    if (n == 0 || m_position < 0)
        return 0;
    const uint64_t end = static_cast<uint64_t>(m_position) + n;
    if (!Reserve(end))
        return 0;
    std::memcpy(m_data + m_position, buffer, static_cast<size_t>(n));
    m_position = static_cast<int32_t>(end);
    m_used = std::max(m_used, m_position);
    return static_cast<unsigned int>(n);
}

unsigned int CPersistentMemoryBuffer::Write(CPersistentStore* source, unsigned int n) {
    // A store cannot feed itself, because one position would serve both as the place read from and
    // the place written to.
    if (n == 0 || !source || source == this || m_position < 0)
        return 0;
    const int64_t available = source->GetBytesRemaining();
    // Capped before reserving, so asking for 1000 bytes from a source that holds 10 makes room for
    // 10 only.
    const uint64_t wanted = std::min<uint64_t>(n, available > 0 ? uint64_t(available) : 0);
    if (wanted == 0 || !Reserve(static_cast<uint64_t>(m_position) + wanted))
        return 0;
    const unsigned int got =
        source->Read(m_data + m_position, 1, static_cast<unsigned int>(wanted));
    if (got == 0)
        return 0;
    m_position += static_cast<int32_t>(got);
    m_used = std::max(m_used, m_position);
    return got;
}

unsigned int CPersistentMemoryBuffer::Read(void* buffer, unsigned int size, unsigned int count) {
    const uint64_t n = static_cast<uint64_t>(size) * count;
    if (n == 0 || !m_data || m_position < 0 || m_position >= m_used)
        return 0;
    // A short read is not a failure here: with 10 bytes used and the position at 8, asking for 4
    // gives 2. ReadExactly turns that into one.
    const uint64_t take = std::min<uint64_t>(n, static_cast<uint64_t>(m_used - m_position));
    std::memcpy(buffer, m_data + m_position, static_cast<size_t>(take));
    m_position += static_cast<int32_t>(take);
    return static_cast<unsigned int>(take);
}

void CPersistentMemoryBuffer::Truncate(int32_t length) {
    if (length >= m_used)
        return;
    // Only the end of data moves; the block and its capacity stay for later writes.
    m_used = std::max(length, 0);
    m_position = std::min(m_position, m_used);
}

void CPersistentMemoryBuffer::ResetPosition() {
    m_position = 0;
    m_failed = false;
}

int32_t CPersistentMemoryBuffer::SetPosition(int32_t position) {
    // The limit is the capacity, not the end of data, so a position may lie past the data until a
    // write fills the gap.
    if (position >= 0 && static_cast<uint32_t>(position) <= m_capacity) {
        m_position = position;
        return 0;
    }
    CLogScope scope(LOG_SOURCE_UTIL, "CPersistentMemoryBuffer::SetPosition");
    VSM_LOG(LOG_LEVEL_WARNING,
            "Attempt to set position " << position << " and buffer size is only " << m_capacity);
    m_position = position < 0 ? 0 : ClampLength(m_capacity);
    return VSM_E_UNKNOWN;
}

int64_t CPersistentMemoryBuffer::GetBytesRemaining() const {
    if (m_failed || m_position < 0 || m_position >= m_used)
        return 0;
    return m_used - m_position;
}

void CPersistentMemoryBuffer::MarkFailed() {
    // The bad value is taken as the end of the data: later reads find nothing.
    m_failed = true;
    m_position = std::max(m_position, m_used);
}

// The old block is freed first, so the new one must be a different block. The whole of it counts
// as data, and the zero increment makes writes past its end return 0.
void CPersistentMemoryBuffer::Attach(void* data, uint32_t size) {
    std::free(m_data);
    m_data = static_cast<unsigned char*>(data);
    m_capacity = data ? size : 0;
    m_used = ClampLength(m_capacity);
    m_increment = 0;
    m_position = 0;
    m_failed = false;
}

// The increment is left alone: a store made with a positive one starts a new block at its next
// write, while one filled by Attach stays without room.
void* CPersistentMemoryBuffer::Detach() {
    void* data = m_data;
    m_data = nullptr;
    m_capacity = 0;
    m_position = 0;
    m_used = 0;
    m_failed = false;
    return data;
}
