// The word-level encoder against a literal one-bit-per-entry coder written
// straight from the stream's definition, on inputs whose 32-bit sums fit.
#include "codec/BitBuffer.h"
#include "codec/ChannelEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Codes generated signals twice, with a plain coder that keeps one vector entry per bit and with
// CChannelEncoder, and demands equal bytes. The plain coder takes 128 samples at a time, chooses
// among four predictions from earlier samples, and writes a short header followed by the
// prediction errors. Its sample history and bit stream run on from block to block, so one object
// serves one signal, gets its blocks in order and yields its bytes at the end.
constexpr int kBlock = 128;

class ReferenceEncoder {
public:
    explicit ReferenceEncoder(int bits) : m_bits(bits) {}

    void EncodeBlock(std::vector<int32_t> block) {
        // A short last block is coded at full length: 777 samples make six whole blocks and a
        // seventh of 9 samples and 119 zeros.
        block.resize(kBlock, 0);
        int32_t magnitude[4][kBlock];
        bool sign[4][kBlock];
        int32_t sum[4] = {0, 0, 0, 0};
        bool allZero = true;
        for (int i = 0; i < kBlock; ++i) {
            const int32_t x = block[i];
            allZero = allZero && x == 0;
            // After the samples 10, 20, 30, 40 the predictions are 40, 50, 50, 50.
            const int32_t p[4] = {x1, 2 * x1 - x2, 3 * (x1 - x2) + x3, 4 * (x1 + x3) - 6 * x2 - x4};
            for (int o = 0; o < 4; ++o) {
                magnitude[o][i] = std::abs(p[o] - x);
                // The error is prediction minus sample, so an exact prediction carries a sign bit
                // of 1.
                sign[o][i] = p[o] - x >= 0;
                sum[o] += magnitude[o][i];
            }
            x4 = x3;
            x3 = x2;
            x2 = x1;
            x1 = x;
        }
        // A silent block costs one 0 bit; other blocks open with a 1. The history has already
        // moved on, so the next block predicts from zeros.
        if (allZero) {
            m_stream.push_back(0);
            return;
        }
        int order = 0;
        // Ties go to the lower order, which the stream records: sums 900, 700, 700, 650 give order
        // 3, but 900, 700, 700, 700 give order 1.
        if (sum[1] < sum[0] || sum[2] < sum[0] || sum[3] < sum[0]) {
            order = 1;
            if (sum[2] < sum[1] || sum[3] < sum[1])
                order = sum[3] < sum[2] ? 3 : 2;
        }
        if (std::min({sum[1], sum[2], sum[3]}) >= sum[0])
            order = 0;
        Bits(1, 1);
        Bits(static_cast<uint32_t>(order), 2);
        const uint32_t mean = static_cast<uint32_t>(sum[order]) / kBlock;
        // k is the position of the mean's highest set bit, and 0 for a mean of 0 or 1: a mean of
        // 20 is halved to 10, 5, 2, 1, so k is 4.
        uint32_t k = 0;
        for (uint32_t v = mean >> 1; v; v >>= 1)
            ++k;
        int32_t escapeSum = 0;
        for (int i = 0; i < kBlock; ++i)
            escapeSum += (magnitude[order][i] >> k) + static_cast<int32_t>(k) - m_bits;
        const bool escape = escapeSum > kBlock;
        Bits(escape, 1);
        Bits(k, 5);
        for (int i = 0; i < kBlock; ++i) {
            const uint32_t m = static_cast<uint32_t>(magnitude[order][i]);
            if (escape) {
                // With 16 bits and k = 4, an error of 300 gives 18 + 4 = 22 and the sample itself
                // is written; an error of 100 gives 6 + 4 = 10 and stays coded.
                const bool verbatim = static_cast<int32_t>((m >> k) + k) > m_bits;
                Bits(verbatim, 1);
                if (verbatim) {
                    Bits(static_cast<uint32_t>(block[i]), m_bits);
                    continue;
                }
            }
            Bits(sign[order][i], 1);
            for (uint32_t q = m >> k; q; --q)
                m_stream.push_back(0);
            Bits(1, 1);
            // Bits writes only the low k bits; the part above them is already in the run of zeros
            // that the 1 ends.
            Bits(m, k);
        }
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes((m_stream.size() + 7) / 8, 0);
        for (size_t i = 0; i < m_stream.size(); ++i) {
            if (m_stream[i])
                bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        return bytes;
    }

private:
    void Bits(uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0;)
            m_stream.push_back((value >> i) & 1);
    }

    int m_bits;
    int32_t x4 = 0, x3 = 0, x2 = 0, x1 = 0;
    std::vector<uint8_t> m_stream;
};

TEST(ReferenceEncoderTest, StreamsAreIdenticalBitForBit) {
    struct Case {
        const char* name;
        int bits;
        double amplitude; // share of full scale
        double noise;     // share of full scale
        int frames;
    };
    // Errors reach at most 16 times the peak sample, so 24-bit noise at 0.02 of full scale sums to
    // at most about 344 million per block, within 32 bits.
    const Case cases[] = {
        {"8-bit noise", 8, 0.0, 1.0, 1000},
        {"8-bit sine", 8, 0.9, 0.01, 777},
        {"16-bit sine with hiss", 16, 0.7, 0.001, 3000},
        {"16-bit full noise", 16, 0.0, 1.0, 500},
        {"16-bit quiet", 16, 0.0, 0.0001, 400},
        {"24-bit sine", 24, 0.5, 0.00001, 1500},
        {"24-bit moderate noise", 24, 0.0, 0.02, 900},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double full = std::ldexp(1.0, c.bits - 1) - 1;
        std::uniform_real_distribution<double> hiss(-1.0, 1.0);
        std::vector<int32_t> samples(c.frames);
        for (int i = 0; i < c.frames; ++i) {
            const double x = c.amplitude * std::sin(i * 0.03) + c.noise * hiss(random);
            samples[i] = static_cast<int32_t>(std::lround(std::clamp(x, -1.0, 1.0) * full));
        }

        ReferenceEncoder reference(c.bits);
        CBitBuffer buffer(16384);
        CChannelEncoder encoder;
        ASSERT_EQ(encoder.Init(kBlock, c.bits, &buffer), 0);
        const int width = c.bits / 8;
        std::vector<uint8_t> stream;
        uint8_t out[512];
        for (int start = 0; start < c.frames; start += kBlock) {
            const int count = std::min(kBlock, c.frames - start);
            std::vector<int32_t> block(samples.begin() + start, samples.begin() + start + count);
            reference.EncodeBlock(block);
            // Samples lie little-endian from byte 4 - width, so 24-bit ones start at byte 1 and a
            // 32-bit load at i * width holds sample i in its top bytes.
            std::vector<uint8_t> packed(4 - width + count * width + 4, 0);
            for (int i = 0; i < count; ++i) {
                for (int b = 0; b < width; ++b)
                    packed[4 - width + i * width + b] = static_cast<uint8_t>(block[i] >> (8 * b));
            }
            const int32_t n = encoder.EncodeBlock(packed.data(), count, out);
            stream.insert(stream.end(), out, out + n);
        }
        // Bits short of a whole byte may still be pending after the last block; the reference pads
        // its last byte with zeros, and the flushed end must match.
        const int32_t n = encoder.Flush(out);
        stream.insert(stream.end(), out, out + n);
        EXPECT_EQ(stream, reference.Bytes());
    }
}

} // namespace
