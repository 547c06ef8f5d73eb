#pragma once

#include <cstdint>

class CBitBuffer;

// Codes the samples of one channel, block by block, into the shared bit stream:
// each block is predicted by the best of four fixed polynomial predictors and
// the residuals are Rice coded. The history carries over from block to block.
class CChannelEncoder {
public:
    CChannelEncoder() = default;
    CChannelEncoder(const CChannelEncoder&) = delete;
    CChannelEncoder& operator=(const CChannelEncoder&) = delete;

    // Blocks hold at most this many samples (the stream codes 128).
    static constexpr int32_t kMaxBlockSize = 128;

    // 0, or 0x88140106 without a bit buffer or for a block size outside 1 to
    // kMaxBlockSize; widths other than 8, 16 and 24 bits are refused with
    // 0x8804A004.
    int32_t Init(int32_t blockSize, int32_t bitsPerSample, CBitBuffer* bits);

    // Codes `count` samples (1 to the block size; the rest of the block is
    // coded as zeros). Sample i is the little-endian value in the top
    // bitsPerSample/8 bytes of the 32-bit word at byte i * bitsPerSample/8, so
    // `samples` begins (32 - bitsPerSample)/8 bytes before the first sample.
    // Writes the whole bytes now complete to `out` (512 bytes suffice for a
    // block of 128) and returns their number; 0 for a bad count.
    int32_t EncodeBlock(const void* samples, int32_t count, void* out);

    // Pads the pending bits of the shared buffer to a byte and writes it.
    int32_t Flush(void* out);

    // The choices made for the last block, for tests and tools.
    int32_t LastOrder() const { return m_order; }
    int32_t LastRiceParameter() const { return m_k; }
    bool LastEscape() const { return m_escape; }

private:
    struct Kernels;
    friend struct Kernels;

    int32_t m_blockSize = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_history[4] = {}; // x4, x3, x2, x1
    int32_t m_order = 0;
    int32_t m_k = 0;
    bool m_escape = false;
    CBitBuffer* m_bits = nullptr;
};
