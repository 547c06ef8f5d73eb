#include "codec/ChannelDecoder.h"

#include "codec/BitBuffer.h"

#include <cstring>

namespace {

// Stream bits that one Peek always holds.
constexpr unsigned kPeekBits = 57;

// Predictions in wrapping 32-bit arithmetic: a valid stream never wraps, a
// corrupt one must not be undefined behaviour.
inline uint32_t Predict(unsigned order, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1) {
    switch (order) {
    case 0:
        return x1;
    case 1:
        return 2 * x1 - x2;
    case 2:
        return 3 * (x1 - x2) + x3;
    default:
        return 4 * (x1 + x3) - 6 * x2 - x4;
    }
}

inline void StoreSample(uint8_t* out, int32_t width, uint32_t x) {
    switch (width) {
    case 1:
        out[0] = static_cast<uint8_t>(x);
        break;
    case 2:
        out[0] = static_cast<uint8_t>(x);
        out[1] = static_cast<uint8_t>(x >> 8);
        break;
    default:
        out[0] = static_cast<uint8_t>(x);
        out[1] = static_cast<uint8_t>(x >> 8);
        out[2] = static_cast<uint8_t>(x >> 16);
        break;
    }
}

} // namespace

void CChannelDecoder::Setup(int32_t blockSize, int32_t bitsPerSample, CBitBuffer* bits) {
    m_blockSize = blockSize;
    m_bitsPerSample = bitsPerSample;
    m_bits = bits && bits->HasStorage() ? bits : nullptr;
}

bool CChannelDecoder::DecodeBlock(void* out) {
    if (!m_bits || m_blockSize < 1 ||
        (m_bitsPerSample != 8 && m_bitsPerSample != 16 && m_bitsPerSample != 24))
        return false;
    CBitBuffer& buffer = *m_bits;
    const uint8_t* data = buffer.Data();
    const size_t end = buffer.EndBit();
    size_t pos = buffer.ReadCursor();
    const int32_t width = m_bitsPerSample / 8;
    const unsigned bitsPerSample = static_cast<unsigned>(m_bitsPerSample);
    auto* bytes = static_cast<uint8_t*>(out);

    if (pos + 1 > end) {
        buffer.Compact();
        return false;
    }
    uint64_t word = CBitBuffer::Peek(data, pos);
    if ((word >> 63) == 0) {
        std::memset(bytes, 0, static_cast<size_t>(m_blockSize) * width);
        std::memset(m_history, 0, sizeof m_history);
        buffer.SetReadCursor(pos + 1);
        return true;
    }
    if (pos + 9 > end) {
        buffer.Compact();
        return false;
    }
    const unsigned order = static_cast<unsigned>(word >> 61) & 3;
    const bool escape = ((word >> 60) & 1) != 0;
    const unsigned k = static_cast<unsigned>(word >> 55) & 31;
    pos += 9;

    uint32_t x4 = m_history[0], x3 = m_history[1], x2 = m_history[2], x1 = m_history[3];
    for (int32_t i = 0; i < m_blockSize; ++i) {
        uint32_t x;
        word = CBitBuffer::Peek(data, pos);
        bool verbatim = false;
        if (escape) {
            verbatim = (word >> 63) != 0;
            ++pos;
            if (verbatim) {
                // Two's complement, sign bit first.
                x = static_cast<uint32_t>(static_cast<int64_t>(word << 1) >> (64 - bitsPerSample));
                pos += bitsPerSample;
            } else {
                word <<= 1;
            }
        }
        if (!verbatim) {
            const uint32_t prediction = Predict(order, x4, x3, x2, x1);
            const bool notAbove = (word >> 63) != 0;
            const uint64_t rest = word << 1;
            // Stream bits left in `rest`; one fewer after an escape flag.
            const unsigned available = kPeekBits - 1 - (escape ? 1 : 0);
            uint32_t q;
            uint32_t low = 0;
            const unsigned zeros = rest ? static_cast<unsigned>(__builtin_clzll(rest)) : 64;
            if (zeros + 1 + k <= available) {
                q = zeros;
                if (k)
                    low = static_cast<uint32_t>((rest << (zeros + 1)) >> (64 - k));
                pos += 2 + zeros + k;
            } else {
                // A long run of zeros: count it word by word.
                ++pos;
                q = 0;
                for (;;) {
                    const uint64_t run = CBitBuffer::Peek(data, pos);
                    if (run != 0) {
                        const unsigned z = static_cast<unsigned>(__builtin_clzll(run));
                        pos += z + 1;
                        q += z;
                        break;
                    }
                    pos += 56;
                    q += 56;
                    if (pos > end) {
                        buffer.Compact();
                        return false;
                    }
                }
                if (k)
                    low = static_cast<uint32_t>(CBitBuffer::Peek(data, pos) >> (64 - k));
                pos += k;
            }
            const uint32_t magnitude = (q << k) | low;
            x = notAbove ? prediction - magnitude : prediction + magnitude;
        }
        if (pos > end) {
            buffer.Compact();
            return false;
        }
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x;
        StoreSample(bytes + i * width, width, x);
    }
    m_history[0] = x4;
    m_history[1] = x3;
    m_history[2] = x2;
    m_history[3] = x1;
    buffer.SetReadCursor(pos);
    return true;
}
