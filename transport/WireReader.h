#pragma once

#include "foundation/BigEndian.h"

#include <cstdint>
#include <cstring>
#include <string>

// Reads big-endian values from a received frame body that is already whole.
// Every read checks the bytes that remain first: a short read changes neither
// the value nor the position, so a length from the wire never reaches past
// the frame.
class CWireReader {
public:
    CWireReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    uint32_t Remaining() const { return m_size - m_position; }
    uint32_t Position() const { return m_position; }
    const uint8_t* Here() const { return m_data + m_position; }

    bool Skip(uint32_t n) {
        if (n > Remaining())
            return false;
        m_position += n;
        return true;
    }
    bool ReadU8(uint8_t& value) {
        if (Remaining() < 1)
            return false;
        value = m_data[m_position++];
        return true;
    }
    bool ReadU16(uint16_t& value) {
        if (Remaining() < 2)
            return false;
        value = vsm::be::Get16(Here());
        m_position += 2;
        return true;
    }
    bool ReadU32(uint32_t& value) {
        if (Remaining() < 4)
            return false;
        value = vsm::be::Get32(Here());
        m_position += 4;
        return true;
    }
    bool ReadU64(uint64_t& value) {
        if (Remaining() < 8)
            return false;
        value = vsm::be::Get64(Here());
        m_position += 8;
        return true;
    }
    // A 32-bit length and that many bytes; the length is checked against what
    // remains before anything is allocated.
    bool ReadString(std::string& value) {
        uint32_t length = 0;
        if (Remaining() < 4 || vsm::be::Get32(Here()) > Remaining() - 4)
            return false;
        ReadU32(length);
        value.assign(reinterpret_cast<const char*>(Here()), length);
        m_position += length;
        return true;
    }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
};
