/*
 * Keeps bytes in a vector with one cursor shared by reading and writing. Each transfer moves the
 * cursor past the bytes copied, so a caller must go back with ResetPosition or SetPosition to read
 * what it has just written. The failed flag is sticky: once set, nothing here clears it.
 */
#pragma once

#include "foundation/PersistentStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vsm::test {

// A store in memory that, like a file, keeps its length when written in the
// middle (the codec's drivers patch sizes behind them).
class FlatStore : public CPersistentStore {
public:
    FlatStore() = default;
    FlatStore(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}

    unsigned int Write(CPersistentStore* source, unsigned int n) override {
        std::vector<uint8_t> bytes(n);
        const unsigned int got = source->Read(bytes.data(), 1, n);
        // Only the bytes the source delivered are passed on; when its Read returns 0, this store
        // stays as it was and the result is 0.
        return Write(bytes.data(), 1, got);
    }
    unsigned int Write(const void* buffer, unsigned int size, unsigned int count) override {
        const size_t n = static_cast<size_t>(size) * count;
        // Grows only past the end: with 10 bytes stored, 4 written at position 2 leave the length
        // at 10, and 4 written at 8 make it 12.
        if (m_position + n > m_bytes.size())
            m_bytes.resize(m_position + n);
        std::memcpy(m_bytes.data() + m_position, buffer, n);
        m_position += n;
        return static_cast<unsigned int>(n);
    }
    unsigned int Read(void* buffer, unsigned int size, unsigned int count) override {
        const size_t n = static_cast<size_t>(size) * count;
        // All or nothing: with 3 bytes left, a read of 4 copies none, leaves the cursor in place
        // and marks the store failed.
        if (m_position + n > m_bytes.size()) {
            m_failed = true;
            return 0;
        }
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<unsigned int>(n);
    }
    void ResetPosition() override { m_position = 0; }
    int32_t GetSize() const override { return static_cast<int32_t>(m_bytes.size()); }
    int32_t GetPosition() const override { return static_cast<int32_t>(m_position); }
    int32_t SetPosition(int32_t position) override {
        if (position < 0)
            return static_cast<int32_t>(0x84140103);
        // Clamped to the end, so the cursor cannot pass the size and the subtraction in
        // GetBytesRemaining cannot wrap.
        m_position = std::min<size_t>(static_cast<size_t>(position), m_bytes.size());
        return 0;
    }
    void Close() override {}
    bool IsFailed() const override { return m_failed; }
    int64_t GetBytesRemaining() const override {
        return static_cast<int64_t>(m_bytes.size() - m_position);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

protected:
    void MarkFailed() override { m_failed = true; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_failed = false;
};

} // namespace vsm::test
