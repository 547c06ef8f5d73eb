#pragma once

#include <cstdint>

class CBitBuffer;

// Restores the samples of one channel from the shared bit stream, block by
// block, keeping the same history as the encoder.
class CChannelDecoder {
public:
    CChannelDecoder() = default;
    CChannelDecoder(const CChannelDecoder&) = delete;
    CChannelDecoder& operator=(const CChannelDecoder&) = delete;

    // A bit buffer without storage counts as none.
    void Setup(int32_t blockSize, int32_t bitsPerSample, CBitBuffer* bits);

    // Decodes one block of block-size samples into `out`, bitsPerSample/8 bytes
    // each, little-endian. When the buffered bits end inside the block, the
    // decoder and the unread bits stay as they were (bits of earlier blocks
    // are dropped) and it returns false: append more and call again. Also
    // false without a bit buffer or with a width other than 8, 16 or 24.
    bool DecodeBlock(void* out);
    // The same, with sample i at out + i * stride (at least bitsPerSample/8)
    // in the given byte order: straight into interleaved frames.
    bool DecodeBlockStrided(void* out, int32_t stride, bool bigEndian);

    // Whether every sample of the last decoded block fits the sample width.
    // A stream coded from samples of that width always does; one that does
    // not was coded at another width or is damaged.
    bool LastBlockFits() const { return m_lastBlockFits; }

private:
    int32_t m_bitsPerSample = 0;
    uint32_t m_history[4] = {}; // x4, x3, x2, x1
    int32_t m_blockSize = 0;
    CBitBuffer* m_bits = nullptr;
    bool m_lastBlockFits = true;
};
