#pragma once

#include "foundation/BigEndian.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Big-endian fields read straight from bytes in memory, each read bounded by
// the bytes there: the record reader's way through a memory store without a
// virtual call per field. A read that finds too few bytes fails and leaves
// the position and its target as they were.
class CByteReader {
public:
    CByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t GetPosition() const { return m_position; }
    size_t GetRemaining() const { return m_size - m_position; }
    // Back to a position read before.
    void SetPosition(size_t position) { m_position = position <= m_size ? position : m_size; }

    // n bytes from the position, or null when fewer remain.
    const uint8_t* Take(size_t n) {
        if (GetRemaining() < n)
            return nullptr;
        const uint8_t* bytes = m_data + m_position;
        m_position += n;
        return bytes;
    }

    bool Read(uint8_t& value) {
        const uint8_t* bytes = Take(1);
        if (bytes)
            value = bytes[0];
        return bytes;
    }
    bool Read(uint16_t& value) {
        const uint8_t* bytes = Take(2);
        if (bytes)
            value = vsm::be::Get16(bytes);
        return bytes;
    }
    bool Read(uint32_t& value) {
        const uint8_t* bytes = Take(4);
        if (bytes)
            value = vsm::be::Get32(bytes);
        return bytes;
    }
    bool Read(int32_t& value) {
        uint32_t raw = 0;
        if (!Read(raw))
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    // A 32-bit length, then that many bytes.
    bool Read(std::string& value) {
        const size_t start = m_position;
        uint32_t length = 0;
        if (!Read(length))
            return false;
        const uint8_t* bytes = Take(length);
        if (!bytes) {
            m_position = start;
            return false;
        }
        value.assign(reinterpret_cast<const char*>(bytes), length);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};
