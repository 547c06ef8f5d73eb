#pragma once

#include "foundation/BigEndian.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// A 32-bit big-endian field of a frame (its magic, its length) that may
// arrive split over several reads.
class CSplitField {
public:
    // Takes from data/count the bytes still missing; true once all four are in.
    bool Take(const uint8_t*& data, uint32_t& count) {
        const uint32_t take = std::min(4 - m_have, count);
        std::memcpy(m_bytes + m_have, data, take);
        m_have += take;
        data += take;
        count -= take;
        return IsComplete();
    }
    bool IsComplete() const { return m_have == 4; }
    uint32_t Value() const { return vsm::be::Get32(m_bytes); }
    void Reset() { m_have = 0; }

private:
    uint8_t m_bytes[4] = {};
    uint32_t m_have = 0;
};
