/*
 * Checks the block coder in both directions: samples go through the channel encoder and a shared
 * bit buffer into bytes, and the channel decoder must give the same samples back. Helpers pack
 * samples into the encoder's input layout, run one or several channels over one buffer, and feed
 * the decoder in chunks, retrying a block after more bytes have been appended. Other streams are
 * written bit by bit, to reach headers, escapes and long zero runs without the encoder. Channels
 * take strict turns in a stream, and encoders and decoders carry their last samples from block to
 * block, so the order of calls decides the result.
 */
#include "codec/BitBuffer.h"
#include "codec/ChannelDecoder.h"
#include "codec/ChannelEncoder.h"
#include "codec/KernelChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Samples in a full block. The known sizes and bytes below, such as 9 + 256 bits for a constant
// block, are worked out for 128 and change with it.
constexpr int32_t kBlock = 128;

// Samples laid out as the encoder reads them: (4 - width) bytes of lead-in,
// then each sample's low `width` bytes, little-endian, plus room for the last
// 32-bit read.
std::vector<uint8_t> Pack(const std::vector<int32_t>& samples, int width) {
    // For width 3 there is one lead-in byte, for width 2 there are two, so that a 32-bit read
    // starting at offset 0 ends on the last byte of sample 0.
    std::vector<uint8_t> bytes(4 - width + samples.size() * width + 4, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        for (int b = 0; b < width; ++b)
            bytes[4 - width + i * width + b] = static_cast<uint8_t>(samples[i] >> (8 * b));
    }
    return bytes;
}

// The reverse of Pack for decoder output, which has no lead-in bytes: sample i starts at i *
// width.
std::vector<int32_t> Unpack(const uint8_t* bytes, size_t count, int width) {
    std::vector<int32_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        for (int b = 0; b < width; ++b)
            value |= static_cast<uint32_t>(bytes[i * width + b]) << (8 * b);
        // Moves the sample's top bit to bit 31 and shifts back arithmetically, which extends the
        // sign: with width 2, 0xfffb becomes 0xfffb0000 and then -5.
        samples[i] = static_cast<int32_t>(value << (32 - 8 * width)) >> (32 - 8 * width);
    }
    return samples;
}

// Codes one channel's blocks into a byte stream (with the final flush).
struct MonoEncoder {
    // The encoder is given the address of this object's own buffer, so a MonoEncoder has to stay
    // where it was built while it is in use.
    explicit MonoEncoder(int bits) : buffer(16384) {
        EXPECT_EQ(encoder.Init(kBlock, bits, &buffer), 0);
        width = bits / 8;
    }
    // Returns the length of the whole stream so far, not of this block; a test gets one block's
    // size by subtracting the value from before.
    size_t Encode(const std::vector<int32_t>& samples) {
        const auto packed = Pack(samples, width);
        uint8_t out[512];
        const int32_t n =
            encoder.EncodeBlock(packed.data(), static_cast<int32_t>(samples.size()), out);
        stream.insert(stream.end(), out, out + n);
        return BitsSoFar();
    }
    // Whole bytes already taken out plus the bits still waiting in the buffer, so the count is
    // exact to the bit although blocks do not end on byte boundaries.
    size_t BitsSoFar() const { return stream.size() * 8 + buffer.PendingBits(); }
    // Ends the stream by appending the leftover bits. Sizes have to be read before this, since
    // BitsSoFar would then count the padding as well.
    std::vector<uint8_t> Finish() {
        uint8_t out[8];
        const int32_t n = encoder.Flush(out);
        stream.insert(stream.end(), out, out + n);
        return stream;
    }
    CBitBuffer buffer;
    CChannelEncoder encoder;
    int width;
    std::vector<uint8_t> stream;
};

std::vector<int32_t> Constant(int32_t value, size_t count = kBlock) {
    return std::vector<int32_t>(count, value);
}

TEST(CoderTest, ZeroBlockIsOneBitAndClearsTheHistory) {
    MonoEncoder mono(16);
    // Leaves 300s in the history, so the later comparison would fail if the zero block did not
    // clear them.
    mono.Encode(Constant(300));
    const size_t before = mono.BitsSoFar();
    EXPECT_EQ(mono.Encode(Constant(0)), before + 1);
    EXPECT_EQ(mono.encoder.LastOrder(), 0);
    // After the zero block the history is zero: a block of 300s codes as the
    // first one did.
    MonoEncoder fresh(16);
    const size_t firstBlockBits = fresh.Encode(Constant(300));
    const size_t afterZero = mono.BitsSoFar();
    // Compares bit counts as differences, because the two streams have different lengths before
    // this block.
    EXPECT_EQ(mono.Encode(Constant(300)) - afterZero, firstBlockBits);
}

TEST(CoderTest, ConstantBlockAfterTheSameValueTakes265Bits) {
    MonoEncoder mono(16);
    const size_t first = mono.Encode(Constant(-7));
    // The header takes 1 + 2 + 1 + 5 = 9 bits. With the history full of -7 the 128 residuals are
    // zero, and at parameter 0 a zero costs two bits, the sign and the closing 1.
    EXPECT_EQ(mono.Encode(Constant(-7)) - first, 9u + 256u);
    EXPECT_EQ(mono.encoder.LastOrder(), 1);
    EXPECT_EQ(mono.encoder.LastRiceParameter(), 0);
    EXPECT_FALSE(mono.encoder.LastEscape());
}

TEST(CoderTest, FirstBlockOfOnesHasTheKnownBytes) {
    MonoEncoder mono(16);
    mono.Encode(Constant(1));
    // The header 1 00 0 00000 is followed by 0 0 1 for the first residual, +1, which makes 80 1.
    // The other 127 residuals are zero and are written as 11, so the sign bit of a zero is 1 here.
    // That is 9 + 3 + 254 = 266 bits: 33 bytes and two bits, the last byte filled up with zeros.
    std::vector<uint8_t> expected(34, 0xff); // 80 1f, 31 x ff, c0
    expected[0] = 0x80;
    expected[1] = 0x1f;
    expected[33] = 0xc0;
    EXPECT_EQ(mono.Finish(), expected);
}

TEST(CoderTest, TiesGoToTheLowerOrder) {
    struct Case {
        const char* name;
        std::vector<int32_t> warmUp; // a block coded first, to set the history
        std::vector<int32_t> block;
        int32_t order;
    };
    // Both curves span two blocks: the first half sets the history, so that the second half is
    // predicted exactly from its first sample on. From a zero history the jump at the start would
    // add residuals of its own.
    std::vector<int32_t> ramp(2 * kBlock), square(2 * kBlock);
    for (int i = 0; i < 2 * kBlock; ++i) {
        ramp[i] = 3 * i - 200;
        // The second difference is a constant 2, so order 2 leaves a residual of 2 per sample and
        // order 3 is the first to leave none. The values run from -5000 to 11384 and fit 16 bits.
        square[i] = (i - 128) * (i - 128) - 5000;
    }
    // From a zero history, order 1 leaves -1, -1, 0, 1, 1 and order 2 leaves -1, 0, 1, 1, 0, -1.
    // The absolute values add up to 4 both times, while orders 3 and 4 give 6 and 8.
    std::vector<int32_t> oneTwo = {-1, -2, -2, -1};
    oneTwo.resize(kBlock, 0);
    const Case cases[] = {
        {"all sums zero", Constant(9), Constant(9), 1},
        {"orders 1 and 2 equal", {}, oneTwo, 1},
        {"ramp: 2, 3 and 4 exact",
         {ramp.begin(), ramp.begin() + kBlock},
         {ramp.begin() + kBlock, ramp.end()},
         2},
        {"parabola: 3 and 4 exact",
         {square.begin(), square.begin() + kBlock},
         {square.begin() + kBlock, square.end()},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonoEncoder mono(16);
        // Without a warm-up block the history stays at the zeros of a new encoder, which the tie
        // between orders 1 and 2 counts on.
        if (!c.warmUp.empty())
            mono.Encode(c.warmUp);
        mono.Encode(c.block);
        EXPECT_EQ(mono.encoder.LastOrder(), c.order);
    }
}

// Codes interleaved channels on one shared buffer, as the file driver does.
std::vector<uint8_t> EncodeChannels(const std::vector<std::vector<int32_t>>& channels, int bits) {
    // One buffer serves all encoders, so the bits one channel leaves over are completed by the
    // next channel's block and there is no padding between blocks.
    CBitBuffer buffer(16384 * channels.size());
    std::vector<CChannelEncoder> encoders(channels.size());
    for (auto& encoder : encoders)
        EXPECT_EQ(encoder.Init(kBlock, bits, &buffer), 0);
    std::vector<uint8_t> stream;
    uint8_t out[512];
    // The channels must have equal lengths and there must be at least one, since the first sets
    // the length for the others.
    const size_t length = channels[0].size();
    for (size_t start = 0; start < length; start += kBlock) {
        // The last block may be short: 1000 frames make seven blocks of 128 and one of 104. The
        // encoder gets the real count.
        const size_t count = std::min<size_t>(kBlock, length - start);
        for (size_t c = 0; c < channels.size(); ++c) {
            std::vector<int32_t> block(channels[c].begin() + start,
                                       channels[c].begin() + start + count);
            const auto packed = Pack(block, bits / 8);
            const int32_t n =
                encoders[c].EncodeBlock(packed.data(), static_cast<int32_t>(count), out);
            EXPECT_LE(n, 512);
            stream.insert(stream.end(), out, out + n);
        }
    }
    // Flushing comes after the last block of the last channel; earlier it would put padding in the
    // middle of the shared stream.
    for (auto& encoder : encoders) {
        const int32_t n = encoder.Flush(out);
        stream.insert(stream.end(), out, out + n);
    }
    return stream;
}

// Decodes `blocks` blocks per channel, appending `chunk` bytes at a time;
// `interleaved`, each block straight into its channel's bytes of the frames.
std::vector<std::vector<int32_t>> DecodeChannels(const std::vector<uint8_t>& stream,
                                                 size_t channels, int bits, size_t blocks,
                                                 size_t chunk, bool interleaved = false) {
    CBitBuffer buffer(32768);
    std::vector<CChannelDecoder> decoders(channels);
    for (auto& decoder : decoders)
        decoder.Setup(kBlock, bits, &buffer);
    std::vector<std::vector<int32_t>> result(channels);
    const size_t width = static_cast<size_t>(bits / 8);
    // Bytes from one sample of a channel to its next: 4 for 16-bit stereo frames, 2 when the
    // channel's samples lie side by side.
    const size_t stride = interleaved ? channels * width : width;
    std::vector<uint8_t> frames(kBlock * stride);
    std::vector<uint8_t> out(kBlock * width);
    size_t pos = 0, channel = 0, done = 0;
    const std::vector<uint8_t> zeros(chunk, 0);
    while (done < blocks * channels) {
        const size_t own = interleaved ? channel * width : 0;
        // A false result means the block is not complete in the buffer yet. The channel stays the
        // same, and the same block is tried again after the next append.
        if (decoders[channel].DecodeBlockStrided(frames.data() + own, static_cast<int32_t>(stride),
                                                 false)) {
            // Picks the channel's bytes out of the frames, so that both layouts go through the
            // same Unpack. Without interleaving, stride equals width and this is a plain copy.
            for (size_t i = 0; i < kBlock; ++i)
                std::memcpy(&out[i * width], &frames[i * stride + own], width);
            const auto samples = Unpack(out.data(), kBlock, bits / 8);
            result[channel].insert(result[channel].end(), samples.begin(), samples.end());
            // Moves on only after a decoded block, in the order in which EncodeChannels wrote
            // them.
            channel = (channel + 1) % channels;
            ++done;
            continue;
        }
        // Past the end the stream is padded with zero bytes, as the driver does.
        const size_t n = std::min(chunk, stream.size() - std::min(pos, stream.size()));
        const bool appended =
            n ? buffer.Append(stream.data() + pos, n) : buffer.Append(zeros.data(), chunk);
        EXPECT_TRUE(appended);
        // A refused append would repeat forever, as neither the buffer nor the decoder would
        // change. Leaving here gives a short result, which the caller's size check reports.
        if (!appended)
            break;
        pos += n;
    }
    return result;
}

struct RoundTrip {
    const char* name;
    int bits;
    size_t channels;
    size_t frames;
    int kind; // 0 noise, 1 sine, 2 extremes, 3 hiss with a lone full-scale click
};

// Runs the coders' portable or wide build for as long as it lives.
class KernelBuild {
public:
    explicit KernelBuild(bool wide) { vsm::codec::SetWideKernels(wide); }
    // Turns the wide build on whatever was set before, so two of these objects must not overlap:
    // the end of the inner one would change the build under the outer one.
    ~KernelBuild() { vsm::codec::SetWideKernels(true); }
    // A copy's destructor would switch the build back while the original still relies on it.
    KernelBuild(const KernelBuild&) = delete;
    KernelBuild& operator=(const KernelBuild&) = delete;
};

// Both builds of the coder, where the processor runs both, must write and read
// the same bits.
TEST(CoderTest, RoundTripsAreExactAndIndependentOfTheFeed) {
    const RoundTrip cases[] = {
        {"16-bit stereo sine", 16, 2, 1000, 1},
        {"16-bit mono noise", 16, 1, 640, 0},
        {"8-bit mono noise", 8, 1, 333, 0},
        {"24-bit stereo sine", 24, 2, 700, 1},
        {"24-bit extremes", 24, 2, 512, 2},
        {"16-bit extremes", 16, 3, 300, 2},
        {"24-bit noise", 24, 1, 256, 0},
        {"last block of five", 16, 1, 133, 1},
        // The click's residual is a run of zeros longer than the decoder's
        // window; the entries after it must start from the right bit.
        {"16-bit click", 16, 2, 640, 3},
        {"24-bit click", 24, 1, 400, 3},
    };
    // The portable build comes first because its stream is the reference for the second pass.
    // Where wide kernels are not supported, both entries are false and the portable build runs
    // twice.
    const bool builds[] = {false, vsm::codec::WideKernelsSupported()};
    for (const RoundTrip& c : cases) {
        std::vector<uint8_t> portableStream;
        for (const bool wide : builds) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", wide build" : ", portable build"));
            const KernelBuild build(wide);
            // Seeded anew for each build, so both code the same samples and their streams can be
            // compared byte by byte.
            std::mt19937 random(42);
            const int32_t max = (1 << (c.bits - 1)) - 1, min = -max - 1;
            std::uniform_int_distribution<int32_t> noise(min, max);
            std::vector<std::vector<int32_t>> channels(c.channels);
            for (size_t ch = 0; ch < c.channels; ++ch) {
                for (size_t i = 0; i < c.frames; ++i) {
                    int32_t x = 0;
                    // The extremes change sign every three samples, with neighbouring channels
                    // opposite. The last kind clicks at samples 150 and 450 amid noise divided by
                    // 4096, which is -8 to 7 in 16 bits; such quiet samples favour a small Rice
                    // parameter, and that makes the click's zero run long.
                    if (c.kind == 0)
                        x = noise(random);
                    else if (c.kind == 1)
                        x = static_cast<int32_t>(max * 0.8 * std::sin(0.01 * (i + 1) * (ch + 1)));
                    else if (c.kind == 2)
                        x = (i / 3 + ch) % 2 ? max : min;
                    else
                        x = i % 300 == 150 ? max : noise(random) / 4096;
                    channels[ch].push_back(x);
                }
            }
            const auto stream = EncodeChannels(channels, c.bits);
            if (!wide)
                portableStream = stream;
            EXPECT_EQ(stream, portableStream);
            // Rounds up, as a short last block still decodes to 128 samples: 133 frames give two
            // blocks, 1000 give eight.
            const size_t blocks = (c.frames + kBlock - 1) / kBlock;
            const auto whole = DecodeChannels(stream, c.channels, c.bits, blocks, 2048);
            // One byte at a time makes the decoder stop and retry at many points inside a block,
            // which must not change its state or its output.
            const auto byByte = DecodeChannels(stream, c.channels, c.bits, blocks, 1);
            // Into frames, through the loops built for a stereo file's step.
            const auto framed = DecodeChannels(stream, c.channels, c.bits, blocks, 2048, true);
            const auto framedByByte = DecodeChannels(stream, c.channels, c.bits, blocks, 1, true);
            for (size_t ch = 0; ch < c.channels; ++ch) {
                // Stops here if decoding ended early, before the vectors are compared.
                ASSERT_EQ(whole[ch].size(), blocks * kBlock);
                std::vector<int32_t> expected = channels[ch];
                expected.resize(blocks * kBlock, 0); // the last block is padded with zeros
                EXPECT_EQ(whole[ch], expected);
                EXPECT_EQ(byByte[ch], whole[ch]);
                EXPECT_EQ(framed[ch], whole[ch]);
                EXPECT_EQ(framedByByte[ch], whole[ch]);
            }
        }
    }
}

// Decoding straight into interleaved frames touches only the channel's own
// bytes of each frame, for silent and coded blocks of every width and order.
TEST(CoderTest, StridedDecodeWritesOnlyItsChannelsBytes) {
    constexpr uint8_t kUntouched = 0xAA;
    // The middle one of three channels, so that stray bytes on either side of a sample would land
    // on a neighbour and show.
    constexpr int kChannels = 3, kChannel = 1;
    for (const int bits : {8, 16, 24}) {
        for (const bool bigEndian : {false, true}) {
            for (const bool silent : {true, false}) {
                SCOPED_TRACE(std::to_string(bits) + "-bit" + (bigEndian ? " big-endian" : "") +
                             (silent ? ", silent" : ", coded"));
                const int width = bits / 8;
                const int32_t max = (1 << (bits - 1)) - 1;
                std::mt19937 random(7);
                std::uniform_int_distribution<int32_t> noise(-max - 1, max);
                std::vector<int32_t> samples(kBlock, 0);
                if (!silent) {
                    for (auto& x : samples)
                        x = noise(random);
                }
                MonoEncoder encoder(bits);
                encoder.Encode(samples);
                const auto stream = encoder.Finish();

                CBitBuffer buffer(32768);
                // The whole flushed stream is in the buffer before decoding, so the single call
                // below has to succeed without a retry.
                ASSERT_TRUE(buffer.Append(stream.data(), stream.size()));
                CChannelDecoder decoder;
                decoder.Setup(kBlock, bits, &buffer);
                const int stride = kChannels * width;
                // Filled with a value other than zero, so a silent block must really write its
                // zeros and not just leave the frame alone.
                std::vector<uint8_t> frames(kBlock * stride, kUntouched);
                ASSERT_TRUE(decoder.DecodeBlockStrided(frames.data() + kChannel * width, stride,
                                                       bigEndian));
                for (int i = 0; i < kBlock; ++i) {
                    for (int b = 0; b < stride; ++b) {
                        // Position within the channel's sample: negative in the channel before it,
                        // width or more in the one after. With 16 bits, bytes 2 and 3 of the
                        // 6-byte frame give 0 and 1.
                        const int own = b - kChannel * width;
                        uint8_t expected = kUntouched;
                        if (own >= 0 && own < width) {
                            // Big-endian puts the top byte first: for 24 bits the shifts are 16,
                            // 8, 0, and little-endian has 0, 8, 16.
                            const int shift = 8 * (bigEndian ? width - 1 - own : own);
                            expected = static_cast<uint8_t>(samples[i] >> shift);
                        }
                        ASSERT_EQ(frames[i * stride + b], expected)
                            << "frame " << i << " byte " << b;
                    }
                }
            }
        }
    }
}

// A stream written bit by bit, for Rice parameters and entry lengths the
// encoder never picks: blocks of every parameter, each order, long zero runs
// among short entries, and escaped blocks, one after the other for each
// channel in turn. `expected` holds the samples the stream stands for.
struct HandMadeStream {
    std::vector<uint8_t> bytes;
    // Full 32-bit values, which may lie outside the sample width after a loud prediction; a
    // comparison has to take just the low bytes.
    std::vector<std::vector<uint32_t>> expected; // by channel
};

// Writes 32 blocks per channel, block k using Rice parameter k. The same arguments give the same
// stream, as the random numbers depend on the seed alone.
HandMadeStream MakeStream(int bits, size_t channels, int32_t blockSize, unsigned seed) {
    HandMadeStream made;
    made.expected.resize(channels);
    std::vector<std::array<uint32_t, 4>> history(channels, std::array<uint32_t, 4>{});
    CBitBuffer writer(1 << 20);
    std::vector<uint8_t> out(1 << 17);
    std::mt19937 random(seed);
    for (unsigned k = 0; k < 32; ++k) {
        for (size_t ch = 0; ch < channels; ++ch) {
            // Shifting by the channel number gives neighbouring channels different orders in the
            // same round.
            const unsigned order = (k + ch) % 4; // 0 stands for the first order
            const bool escape = k % 5 == 3;
            writer.Put(1, 1);
            writer.Put(order, 2);
            writer.Put(escape ? 1 : 0, 1);
            writer.Put(k, 5);
            auto& h = history[ch]; // x4, x3, x2, x1
            for (int32_t i = 0; i < blockSize; ++i) {
                uint32_t x;
                // In an escaped block a flag bit precedes each sample: 1 for a verbatim value of
                // the full width, 0 for a Rice entry. Plain blocks have no such flag.
                if (escape && random() % 3 == 0) {
                    writer.Put(1, 1);
                    const uint32_t value = random() & ((1u << bits) - 1);
                    writer.Put(value, static_cast<unsigned>(bits));
                    const unsigned shift = 32 - static_cast<unsigned>(bits);
                    // Extends the sign to 32 bits, so that the history holds the value itself and
                    // not its bit pattern.
                    x = static_cast<uint32_t>(static_cast<int32_t>(value << shift) >> shift);
                } else {
                    if (escape)
                        writer.Put(0, 1);
                    const bool negative = random() % 2 != 0;
                    // Mostly short entries; now and then a run of zeros longer
                    // than the decoder's window.
                    const unsigned roll = random() % 40;
                    // One roll in 40 gives a run of 57 to 146 zeros, the others 0 to 3.
                    const uint32_t q = roll == 0 ? 57 + random() % 90 : roll % 4;
                    // Parameter 0 has no low bits, so nothing is drawn here and nothing is written
                    // for them below.
                    const uint32_t low = k ? random() & ((1u << k) - 1) : 0;
                    writer.Put(negative ? 1 : 0, 1);
                    writer.PutZeros(q);
                    writer.Put(1, 1);
                    if (k)
                        writer.Put(low, k);
                    // With k = 2, q = 1 and low bits 01 this is 5. For large k the top bits of q
                    // fall off; the arithmetic is unsigned, so it wraps modulo 2^32 and stays well
                    // defined.
                    const uint32_t magnitude = (q << k) | low;
                    const uint32_t residual = negative ? 0u - magnitude : magnitude;
                    const uint32_t x4 = h[0], x3 = h[1], x2 = h[2], x1 = h[3];
                    // The field value is one less than the order. Each step up continues a higher
                    // curve through the last samples: after 5 and 8, order 1 predicts 8 and order
                    // 2 predicts 11.
                    const uint32_t prediction = order == 0   ? x1
                                                : order == 1 ? 2 * x1 - x2
                                                : order == 2 ? 3 * (x1 - x2) + x3
                                                             : 4 * (x1 + x3) - 6 * x2 - x4;
                    x = prediction + residual;
                }
                // Verbatim and Rice samples both enter the history, uncut, so later predictions
                // start from either.
                h = {h[1], h[2], h[3], x};
                made.expected[ch].push_back(x);
            }
            // Takes out what the block has completed; bits short of a byte stay in the writer and
            // are joined by the next channel's header.
            const int32_t n = writer.TakeBytes(out.data());
            made.bytes.insert(made.bytes.end(), out.begin(), out.begin() + n);
        }
    }
    const int32_t n = writer.FlushBytes(out.data());
    made.bytes.insert(made.bytes.end(), out.begin(), out.begin() + n);
    return made;
}

// Every build decodes every Rice parameter alike, whether four or five entries
// fit one top-up of the window or not, straight into frames of one to eight
// channels of either byte order, and whatever byte the stream is cut at: a
// block is taken only once all of its bits are in.
TEST(CoderTest, HandMadeBlocksDecodeAlikeInEveryBuildAndFrame) {
    const bool builds[] = {false, vsm::codec::WideKernelsSupported()};
    for (const bool wide : builds) {
        const KernelBuild build(wide);
        for (const int bits : {8, 16, 24}) {
            // 120 divides evenly by four and by five, while 131 leaves three and one over, so
            // loops that take entries in such groups also have to handle a remainder.
            for (const int32_t blockSize : {120, 131}) {
                for (size_t channels = 1; channels <= 8; ++channels) {
                    const auto made = MakeStream(bits, channels, blockSize,
                                                 static_cast<unsigned>(bits * 10 + channels));
                    const size_t width = static_cast<size_t>(bits / 8);
                    const size_t stride = channels * width;
                    for (const size_t chunk :
                         {size_t{2048}, channels <= 2 ? size_t{1} : size_t{5}}) {
                        // 2048 is even, 1 and 5 are odd, so for a given channel count the two
                        // chunk sizes use opposite byte orders and both orders are covered.
                        const bool bigEndian = (chunk + channels) % 2 != 0;
                        SCOPED_TRACE(std::string(wide ? "wide" : "portable") + ", " +
                                     std::to_string(bits) + "-bit, block " +
                                     std::to_string(blockSize) + ", " + std::to_string(channels) +
                                     " channels, chunk " + std::to_string(chunk));
                        CBitBuffer buffer(1 << 17);
                        std::vector<CChannelDecoder> decoders(channels);
                        for (auto& decoder : decoders)
                            decoder.Setup(blockSize, bits, &buffer);
                        std::vector<uint8_t> frames(static_cast<size_t>(blockSize) * stride);
                        size_t pos = 0, channel = 0, block = 0;
                        // Has to match the 32 rounds that MakeStream writes.
                        const size_t blocks = 32 * channels;
                        while (block < blocks) {
                            const size_t own = channel * width;
                            if (!decoders[channel].DecodeBlockStrided(
                                    frames.data() + own, static_cast<int32_t>(stride), bigEndian)) {
                                // No zeros are appended past the end here: a decoder that still
                                // wants bytes once the stream is used up has lost its place.
                                ASSERT_LT(pos, made.bytes.size()) << "block " << block;
                                const size_t n = std::min(chunk, made.bytes.size() - pos);
                                ASSERT_TRUE(buffer.Append(made.bytes.data() + pos, n));
                                pos += n;
                                continue;
                            }
                            const auto& expected = made.expected[channel];
                            // Blocks of the channels alternate, so block / channels is the
                            // channel's own block number and also its k. With three channels,
                            // block 7 is block 2 of channel 1 and starts at sample 240 for a size
                            // of 120.
                            const size_t first =
                                (block / channels) * static_cast<size_t>(blockSize);
                            for (int32_t i = 0; i < blockSize; ++i) {
                                const uint32_t x = expected[first + static_cast<size_t>(i)];
                                for (size_t b = 0; b < width; ++b) {
                                    const size_t shift = 8 * (bigEndian ? width - 1 - b : b);
                                    ASSERT_EQ(frames[static_cast<size_t>(i) * stride + own + b],
                                              static_cast<uint8_t>(x >> shift))
                                        << "block " << block << " (k " << block / channels
                                        << "), sample " << i << ", byte " << b;
                                }
                            }
                            channel = (channel + 1) % channels;
                            ++block;
                        }
                        // With one-byte chunks this shows that the last block was held back until
                        // the stream's final byte had come.
                        EXPECT_EQ(pos, made.bytes.size()) << "every byte was needed";
                    }
                }
            }
        }
    }
}

TEST(CoderTest, SixteenBitExtremesSurvive) {
    std::vector<int32_t> block(kBlock);
    // Neighbours differ by 65535, more than a 16-bit value can hold, so differences must be
    // carried in a wider type.
    for (int i = 0; i < kBlock; ++i)
        block[i] = i % 2 ? -32768 : 32767;
    const auto stream = EncodeChannels({block}, 16);
    EXPECT_EQ(DecodeChannels(stream, 1, 16, 1, 1)[0], block);
}

TEST(CoderTest, DecoderAcceptsEscapedBlocks) {
    // Order 1, E = 1, k = 2: a verbatim -5, then a Rice entry (sign 0, q 1,
    // low 01: +5 over the prediction -5), then 126 verbatim zeros.
    CBitBuffer writer(16384);
    // Nine bits from the top: the coded flag, two bits of order minus one, the escape flag and
    // five bits of k.
    writer.Put((1u << 8) | (0u << 6) | (1u << 5) | 2u, 9);
    // Seventeen bits: the verbatim flag, then the sample's low 16 bits. The mask keeps the sign
    // bits of -5 from running into the flag.
    writer.Put((1u << 16) | (static_cast<uint32_t>(-5) & 0xffff), 17);
    writer.Put(0, 1);
    writer.Put(0b0'01'01, 5); // sign 0, one zero, the 1 bit, low bits 01
    for (int i = 2; i < kBlock; ++i)
        writer.Put(1u << 16, 17);
    std::vector<uint8_t> stream(4096);
    // The vector is made large enough first and then cut to the bytes written, here 2174 bits or
    // 272 bytes.
    stream.resize(writer.FlushBytes(stream.data()));

    CBitBuffer buffer(32768);
    CChannelDecoder decoder;
    decoder.Setup(kBlock, 16, &buffer);
    ASSERT_TRUE(buffer.Append(stream.data(), stream.size()));
    std::vector<uint8_t> out(kBlock * 2);
    ASSERT_TRUE(decoder.DecodeBlock(out.data()));
    const auto samples = Unpack(out.data(), kBlock, 2);
    EXPECT_EQ(samples[0], -5);
    // The entry's magnitude is (1 << 2) | 1 = 5, added to the prediction -5. Any other result
    // means the verbatim sample did not reach the history.
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(samples[2], 0);
}

// Verbatim samples amid Rice entries, in an escaped block of every order:
// each prediction after a verbatim sample starts from that sample, and the
// next block predicts from the last four.
TEST(CoderTest, EscapedBlocksPredictFromTheirVerbatimSamples) {
    constexpr unsigned k = 2;
    // Starts with 0, 3, 5, 10, 14, 15, so Rice runs of different lengths and verbatim neighbours
    // both occur.
    const auto isVerbatim = [](int i) { return i % 5 == 0 || i % 11 == 3; };
    for (uint32_t order = 1; order <= 4; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        CBitBuffer writer(16384);
        std::vector<int32_t> expected;
        // Wrapping, as in the decoder: a loud prediction may leave 16 bits.
        uint32_t x4 = 0, x3 = 0, x2 = 0, x1 = 0;
        // Reads the history by reference, so it must be called before take() shifts in the new
        // sample.
        const auto predict = [&](uint32_t by) -> uint32_t {
            switch (by) {
            case 1:
                return x1;
            case 2:
                return 2 * x1 - x2;
            case 3:
                return 3 * (x1 - x2) + x3;
            default:
                return 4 * (x1 + x3) - 6 * x2 - x4;
            }
        };
        const auto putRice = [&](int32_t residual) {
            const uint32_t magnitude = static_cast<uint32_t>(std::abs(residual));
            writer.Put(residual < 0 ? 1 : 0, 1);
            // Writes the zeros and the closing 1 in one go: a 1 in a field of q + 1 bits has q
            // zeros in front. A residual of -3 has q 0 and low bits 11.
            writer.Put(1, (magnitude >> k) + 1);
            writer.Put(magnitude & ((1u << k) - 1), k);
        };
        const auto take = [&](uint32_t x) {
            // The output is cut to 16 bits, but the history keeps the uncut value, so the
            // following predictions continue from the wrapped 32-bit sum.
            expected.push_back(static_cast<int16_t>(x));
            x4 = x3;
            x3 = x2;
            x2 = x1;
            x1 = x;
        };
        writer.Put((1u << 8) | ((order - 1) << 6) | (1u << 5) | k, 9);
        for (int i = 0; i < kBlock; ++i) {
            if (isVerbatim(i)) {
                // Jumps between -1000 and 999, unlike what any order would predict, so a history
                // that missed a verbatim sample shows in the entries after it.
                const int32_t x = (i * 37) % 2000 - 1000;
                writer.Put((1u << 16) | (static_cast<uint32_t>(x) & 0xffff), 17);
                take(static_cast<uint32_t>(x));
            } else {
                const int32_t residual = i % 7 - 3;
                writer.Put(0, 1);
                putRice(residual);
                take(predict(order) + static_cast<uint32_t>(residual));
            }
        }
        // A plain block of order 4 after it, whose first predictions reach
        // back across the block boundary.
        writer.Put((1u << 8) | (3u << 6) | k, 9);
        for (int i = 0; i < kBlock; ++i) {
            putRice(1);
            take(predict(4) + 1);
        }
        std::vector<uint8_t> stream(8192);
        stream.resize(writer.FlushBytes(stream.data()));

        CBitBuffer buffer(32768);
        CChannelDecoder decoder;
        decoder.Setup(kBlock, 16, &buffer);
        ASSERT_TRUE(buffer.Append(stream.data(), stream.size()));
        std::vector<uint8_t> out(2 * kBlock * 2);
        ASSERT_TRUE(decoder.DecodeBlock(out.data()));
        // The same decoder goes on, because its history has to hold the last four samples of the
        // escaped block.
        ASSERT_TRUE(decoder.DecodeBlock(out.data() + kBlock * 2));
        const auto samples = Unpack(out.data(), 2 * kBlock, 2);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(samples[i], expected[i]) << "sample " << i;
    }
}

TEST(CoderTest, EndlessZeroRunFillsTheBufferInsteadOfWaitingForever) {
    CBitBuffer buffer(32768);
    CChannelDecoder decoder;
    decoder.Setup(kBlock, 16, &buffer);
    const uint8_t header[] = {0x80, 0x00}; // coded block, order 1, k 0, then zeros
    ASSERT_TRUE(buffer.Append(header, sizeof header));
    std::vector<uint8_t> out(kBlock * 2);
    const std::vector<uint8_t> zeros(2048, 0);
    int appends = 0;
    // Ends when the buffer refuses more zeros: the entry has no closing 1, so the block cannot be
    // completed. The counter keeps a faulty pair from looping endlessly.
    while (!decoder.DecodeBlock(out.data()) && buffer.Append(zeros.data(), zeros.size()))
        ASSERT_LT(++appends, 100);
    EXPECT_LE(appends, 2);
}

TEST(CoderTest, RejectsBadCountsAndMissingBuffers) {
    CBitBuffer buffer(16384);
    CChannelEncoder encoder;
    EXPECT_NE(encoder.Init(kBlock, 16, nullptr), 0);
    EXPECT_NE(encoder.Init(kBlock, 32, &buffer), 0);
    // The same encoder must still accept valid arguments after two refused ones.
    ASSERT_EQ(encoder.Init(kBlock, 16, &buffer), 0);
    uint8_t samples[1024] = {}, out[512];
    EXPECT_EQ(encoder.EncodeBlock(samples, 0, out), 0);
    EXPECT_EQ(encoder.EncodeBlock(samples, kBlock + 1, out), 0);
    // A refused count must leave no header bits behind, as they would put the following blocks out
    // of step.
    EXPECT_EQ(buffer.PendingBits(), 0u);

    // With no room for a single bit, the decoder has to report an incomplete block and not read.
    CBitBuffer empty(0);
    CChannelDecoder decoder;
    decoder.Setup(kBlock, 16, &empty);
    EXPECT_FALSE(decoder.DecodeBlock(out));
}

} // namespace
