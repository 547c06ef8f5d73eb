#include "codec/ChannelEncoder.h"

#include "codec/BitBuffer.h"
#include "codec/KernelChoice.h"
#include "foundation/ErrorCodes.h"

#include <cstring>

namespace {

// All ones for a negative residual, else 0.
inline uint32_t SignMask(int32_t residual) {
    return static_cast<uint32_t>(residual >> 31);
}

// Without a branch: the signs of residuals are as good as random, and a
// mispredicted branch per sample costs more than the rest of its coding.
inline uint32_t Magnitude(int32_t residual) {
    const uint32_t negative = SignMask(residual);
    return (static_cast<uint32_t>(residual) ^ negative) - negative;
}

// Sign bit (1 when the sample is not above the prediction), q zero bits, a 1
// bit and the low k bits of the magnitude.
inline void PutRice(CBitBuffer::Writer& bits, int32_t residual, uint32_t k) {
    const uint32_t m = Magnitude(residual);
    const uint32_t sign = (SignMask(residual) & 1u) ^ 1u;
    const uint32_t q = m >> k;
    const uint32_t low = m & ((1u << k) - 1u);
    if (q + k + 2 <= 32) {
        bits.Put((sign << (q + 1 + k)) | (1u << k) | low, q + k + 2);
        return;
    }
    bits.Put(sign, 1);
    bits.PutZeros(q);
    bits.Put((1u << k) | low, k + 1);
}

} // namespace

int32_t CChannelEncoder::Init(int32_t blockSize, int32_t bitsPerSample, CBitBuffer* bits) {
    if (!bits || !bits->HasStorage() || blockSize < 1 || blockSize > kMaxBlockSize)
        return VSM_E_OUT_OF_MEMORY;
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24)
        return VSM_E_PLUGIN_UNSUPPORTED_TYPE;
    m_blockSize = blockSize;
    m_bitsPerSample = bitsPerSample;
    m_bits = bits;
    return VSM_OK;
}

// The block coder, built once for any x86-64 processor and once for those
// with AVX2 and the bit-manipulation instructions (KernelChoice.h).
struct CChannelEncoder::Kernels {
    [[gnu::always_inline]] static int32_t Code(CChannelEncoder& e, const void* samples,
                                               int32_t count, void* out);
    static int32_t Portable(CChannelEncoder& e, const void* samples, int32_t count, void* out) {
        return Code(e, samples, count, out);
    }
    VSM_WIDE_KERNEL static int32_t Wide(CChannelEncoder& e, const void* samples, int32_t count,
                                        void* out) {
        return Code(e, samples, count, out);
    }
};

inline int32_t CChannelEncoder::Kernels::Code(CChannelEncoder& e, const void* samples,
                                              int32_t count, void* out) {
    if (!e.m_bits || count < 1 || count > e.m_blockSize)
        return 0;
    const int32_t n = e.m_blockSize;
    const int32_t width = e.m_bitsPerSample / 8;
    const int shift = 32 - e.m_bitsPerSample;
    const auto* in = static_cast<const uint8_t*>(samples);

    // The history, then the block: x[i] for sample i sits at ext[i + 4].
    int32_t ext[kMaxBlockSize + 4];
    std::memcpy(ext, e.m_history, sizeof e.m_history);
    uint32_t any = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, in + i * width, sizeof word);
        const int32_t x = static_cast<int32_t>(word) >> shift;
        ext[i + 4] = x;
        any |= static_cast<uint32_t>(x);
    }
    std::memset(ext + 4 + count, 0, sizeof(int32_t) * (n - count));

    if (any == 0) {
        // A zero block: one bit, and the history becomes zero.
        std::memset(e.m_history, 0, sizeof e.m_history);
        e.m_order = 0;
        e.m_k = 0;
        e.m_escape = false;
        e.m_bits->Put(0, 1);
        return e.m_bits->TakeBytes(static_cast<uint8_t*>(out));
    }

    // Residuals (prediction - sample) of all four orders.
    int32_t residualsOf[4][kMaxBlockSize];
    int32_t* d1 = residualsOf[0];
    int32_t* d2 = residualsOf[1];
    int32_t* d3 = residualsOf[2];
    int32_t* d4 = residualsOf[3];
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x4 = ext[i], x3 = ext[i + 1], x2 = ext[i + 2], x1 = ext[i + 3];
        const int32_t x = ext[i + 4];
        d1[i] = x1 - x;
        d2[i] = 2 * x1 - x2 - x;
        d3[i] = 3 * (x1 - x2) + x3 - x;
        d4[i] = 4 * (x1 + x3) - 6 * x2 - x4 - x;
    }
    std::memcpy(e.m_history, ext + n, sizeof e.m_history);

    // Sums of magnitudes. Up to 16 bits they fit 32 bits (below 2^20 per
    // sample, 128 samples); 24-bit extremes do not, so those sum in 64 bits,
    // which decides the same whenever 32 bits would have sufficed.
    int64_t sum[4];
    for (int order = 0; order < 4; ++order) {
        const int32_t* d = residualsOf[order];
        if (e.m_bitsPerSample <= 16) {
            uint32_t total = 0;
            for (int32_t i = 0; i < n; ++i)
                total += Magnitude(d[i]);
            sum[order] = total;
        } else {
            int64_t total = 0;
            for (int32_t i = 0; i < n; ++i)
                total += Magnitude(d[i]);
            sum[order] = total;
        }
    }

    // The lowest order wins a tie.
    int32_t best = 0;
    for (int32_t order = 1; order < 4; ++order) {
        if (sum[order] < sum[best])
            best = order;
    }
    const int32_t* residuals = residualsOf[best];

    const uint64_t mean = static_cast<uint64_t>(sum[best]) / static_cast<uint64_t>(n);
    const uint32_t k = mean < 2 ? 0 : 63 - __builtin_clzll(mean);

    // The escape test sums (|r| >> k) + k - bits over the block and escapes
    // when that exceeds n. The mean magnitude is below 2^(k+1), so the shifted
    // magnitudes sum below 2n, and the test can only pass when k reaches the
    // sample width: below it, the pass over the block is skipped.
    bool escape = false;
    if (k >= static_cast<uint32_t>(e.m_bitsPerSample)) {
        int64_t escapeSum = 0;
        for (int32_t i = 0; i < n; ++i)
            escapeSum += static_cast<int64_t>(Magnitude(residuals[i]) >> k) + k - e.m_bitsPerSample;
        escape = escapeSum > n;
    }

    e.m_order = best + 1;
    e.m_k = static_cast<int32_t>(k);
    e.m_escape = escape;
    CBitBuffer::Writer bits = e.m_bits->BeginWriting();
    bits.Put((1u << 8) | (static_cast<uint32_t>(best) << 6) | (escape ? 1u << 5 : 0u) | k, 9);

    if (!escape) {
        // Two codes at a time when they fit one 32-bit put, as they do for
        // all but loud, sudden samples: the writer's bookkeeping is a chain
        // that every put waits on.
        const uint32_t lowMask = (1u << k) - 1u;
        int32_t i = 0;
        for (; i + 1 < n; i += 2) {
            const int32_t r0 = residuals[i], r1 = residuals[i + 1];
            const uint32_t m0 = Magnitude(r0), m1 = Magnitude(r1);
            const uint32_t q0 = m0 >> k, q1 = m1 >> k;
            const uint32_t length0 = q0 + k + 2, length1 = q1 + k + 2;
            if (length0 + length1 <= 32) [[likely]] {
                const uint32_t code0 =
                    (((SignMask(r0) & 1u) ^ 1u) << (q0 + 1 + k)) | (1u << k) | (m0 & lowMask);
                const uint32_t code1 =
                    (((SignMask(r1) & 1u) ^ 1u) << (q1 + 1 + k)) | (1u << k) | (m1 & lowMask);
                bits.Put((code0 << length1) | code1, length0 + length1);
            } else {
                PutRice(bits, r0, k);
                PutRice(bits, r1, k);
            }
        }
        for (; i < n; ++i)
            PutRice(bits, residuals[i], k);
    } else {
        const uint32_t bitsPerSample = static_cast<uint32_t>(e.m_bitsPerSample);
        const uint32_t valueMask = (1u << bitsPerSample) - 1u;
        for (int32_t i = 0; i < n; ++i) {
            if ((Magnitude(residuals[i]) >> k) + k > bitsPerSample) {
                bits.Put((1u << bitsPerSample) | (static_cast<uint32_t>(ext[i + 4]) & valueMask),
                         bitsPerSample + 1);
            } else {
                bits.Put(0, 1);
                PutRice(bits, residuals[i], k);
            }
        }
    }
    e.m_bits->EndWriting(bits);
    return e.m_bits->TakeBytes(static_cast<uint8_t*>(out));
}

int32_t CChannelEncoder::EncodeBlock(const void* samples, int32_t count, void* out) {
    return (vsm::codec::UseWideKernels() ? Kernels::Wide : Kernels::Portable)(*this, samples, count,
                                                                              out);
}

int32_t CChannelEncoder::Flush(void* out) {
    if (!m_bits)
        return 0;
    return m_bits->FlushBytes(static_cast<uint8_t*>(out));
}
