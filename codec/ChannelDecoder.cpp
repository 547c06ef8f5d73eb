#include "codec/ChannelDecoder.h"

#include "codec/BitBuffer.h"
#include "codec/KernelChoice.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace {

// Stream bits that one Peek always holds.
constexpr unsigned kPeekBits = 57;
// The largest Rice parameters at which five, four, and three, entries of a
// quotient up to 2 fit the 56 bits a top-up leaves.
constexpr unsigned kShortestEntryK = 7;
constexpr unsigned kShorterEntryK = 10;
constexpr unsigned kShortEntryK = 14;

// Predictions in wrapping 32-bit arithmetic: a valid stream never wraps, a
// corrupt one must not be undefined behaviour.
template <unsigned Order>
inline uint32_t Predict(uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1) {
    if constexpr (Order == 1)
        return x1;
    else if constexpr (Order == 2)
        return 2 * x1 - x2;
    else if constexpr (Order == 3)
        return 3 * (x1 - x2) + x3;
    else
        return 4 * (x1 + x3) - 6 * x2 - x4;
}

struct BlockState {
    const uint8_t* data;
    size_t end;    // end of the buffered bits
    size_t pos;    // read cursor in bits
    unsigned k;    // Rice parameter
    unsigned bits; // bits per sample
    uint32_t x[4]; // history x4, x3, x2, x1
    bool fits;     // every sample fits the sample width
};

// The slow path of an entry: counts a long run of zero bits from pos word by
// word into zeros and leaves pos after the run's closing one bit; false when
// the run passes the buffered bits.
inline bool SkipZeroRun(const uint8_t* data, size_t end, size_t& pos, uint32_t& zeros) {
    zeros = 0;
    for (;;) {
        const uint64_t run = CBitBuffer::Peek(data, pos);
        if (run != 0) {
            const unsigned z = static_cast<unsigned>(__builtin_clzll(run));
            pos += z + 1;
            zeros += z;
            return true;
        }
        pos += 56;
        zeros += 56;
        if (pos > end)
            return false;
    }
}

// Writes the low Width bytes of a sample, in the file's byte order.
template <unsigned Width, bool BigEndian> inline void StoreSample(uint8_t* to, uint32_t x) {
    if constexpr (Width == 1) {
        to[0] = static_cast<uint8_t>(x);
    } else if constexpr (Width == 2) {
        const uint16_t value =
            BigEndian ? __builtin_bswap16(static_cast<uint16_t>(x)) : static_cast<uint16_t>(x);
        std::memcpy(to, &value, sizeof value);
    } else {
        // Two stores, not three: a wider one would overwrite the next
        // channel's sample of the frame, which may be written already.
        const uint16_t low = static_cast<uint16_t>(x);
        if constexpr (BigEndian) {
            to[0] = static_cast<uint8_t>(x >> 16);
            const uint16_t value = __builtin_bswap16(low);
            std::memcpy(to + 1, &value, sizeof value);
        } else {
            std::memcpy(to, &low, sizeof low);
            to[2] = static_cast<uint8_t>(x >> 16);
        }
    }
}

// Where a block's samples go: the predictor's history, the output cursor and
// whether every sample fitted its width. Both entry loops write through it.
// Orders 3 and 4 keep the history as the last sample and its first, second
// and third differences: the residual is the Order-th difference of the new
// sample, so a sample costs one add per order and no moves of the history,
// and each difference depends on its last value by a single add. The same
// wrapping arithmetic gives the same samples as Predict.
template <unsigned Order, unsigned Width, bool BigEndian> struct SampleSink {
    // A sample fits Width bytes when adding half the range brings it into
    // 0 .. 2^bits - 1; the sums collect in `outside`, so that any bit above
    // tells.
    static constexpr unsigned kBits = Width * 8;
    static constexpr uint32_t kHalf = 1u << (kBits - 1);
    static constexpr bool kDifferences = Order >= 3;

    SampleSink(const BlockState& s, uint8_t* to, size_t step)
        : x4(s.x[0]), x3(s.x[1]), x2(s.x[2]), x1(s.x[3]), out(to), stride(step) {
        if constexpr (kDifferences) {
            d1 = x1 - x2;
            d2 = d1 - (x2 - x3);
            d3 = d2 - ((x2 - x3) - (x3 - x4));
        }
    }

    [[gnu::always_inline]] void Put(uint32_t x) {
        if constexpr (kDifferences) {
            const uint32_t n1 = x - x1, n2 = n1 - d1;
            d3 = n2 - d2;
            d2 = n2;
            d1 = n1;
            x1 = x;
        } else {
            x4 = x3;
            x3 = x2;
            x2 = x1;
            x1 = x;
        }
        Store(x);
    }
    [[gnu::always_inline]] void PutResidual(uint32_t residual) {
        if constexpr (Order == 3) {
            d3 = residual;
            d2 += residual;
            d1 += d2;
            x1 += d1;
            Store(x1);
        } else if constexpr (Order == 4) {
            d3 += residual;
            d2 += d3;
            d1 += d2;
            x1 += d1;
            Store(x1);
        } else {
            Put(Predict<Order>(x4, x3, x2, x1) + residual);
        }
    }

    // The end of a block's entries: false when they read past the buffered
    // bits; else the read position, whether every sample fitted its width,
    // and the last four samples the next block predicts from.
    bool Finish(BlockState& s, size_t pos) const {
        if (pos > s.end)
            return false;
        s.pos = pos;
        s.fits = (outside >> kBits) == 0;
        if constexpr (kDifferences) {
            const uint32_t e2 = d1 - d2; // x2 - x3
            s.x[3] = x1;
            s.x[2] = x1 - d1;
            s.x[1] = s.x[2] - e2;
            s.x[0] = s.x[1] - (e2 - (d2 - d3));
        } else {
            s.x[0] = x4;
            s.x[1] = x3;
            s.x[2] = x2;
            s.x[3] = x1;
        }
        return true;
    }

    uint32_t x4, x3, x2, x1;
    uint32_t d1 = 0, d2 = 0, d3 = 0; // differences, orders 3 and 4
    uint8_t* out;
    const size_t stride;
    uint32_t outside = 0;

private:
    [[gnu::always_inline]] void Store(uint32_t x) {
        outside |= x + kHalf;
        StoreSample<Width, BigEndian>(out, x);
        out += stride;
    }
};

// The sign of the entry at the top of `window`: all ones when its sample is
// not above the prediction.
[[gnu::always_inline]] inline uint32_t SignAtTop(uint64_t window) {
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(window) >> 63));
}

// Decodes the entries of one block; false when the buffered bits end first.
// The next bits wait left-aligned in `window` (`avail` of them are stream
// bits), so that one entry costs a count of leading zeros and a few shifts,
// and memory is read only every few entries. Sample i goes to out + i * stride.
template <unsigned Order, bool Escape, unsigned Width, bool BigEndian>
bool DecodeEntries(BlockState& s, int32_t count, uint8_t* out, size_t stride) {
    const uint8_t* data = s.data;
    const size_t end = s.end;
    const unsigned k = s.k;
    size_t pos = s.pos;
    uint64_t window = CBitBuffer::Peek(data, pos);
    unsigned avail = kPeekBits;
    SampleSink<Order, Width, BigEndian> sink(s, out, stride);
    const uint64_t lowMask = (uint64_t{1} << k) - 1;
    for (int32_t i = 0; i < count; ++i) {
        // Every path below needs at most 26 bits before it looks again. The
        // end of the buffered bits is checked only here and after the block:
        // entries decoded past it are garbage, read from the buffer's slack,
        // and the block is retried once more bits are in.
        if (avail < 32) {
            if (pos > end) [[unlikely]]
                return false;
            window = CBitBuffer::Peek(data, pos);
            avail = kPeekBits;
        }
        if constexpr (Escape) {
            const bool verbatim = (window >> 63) != 0;
            window <<= 1;
            --avail;
            ++pos;
            if (verbatim) {
                // Two's complement, sign bit first.
                sink.Put(static_cast<uint32_t>(static_cast<int64_t>(window) >> (64 - s.bits)));
                window <<= s.bits;
                avail -= s.bits;
                pos += s.bits;
                continue;
            }
        }
        const uint32_t notAbove = SignAtTop(window);
        const uint64_t rest = window << 1;
        // The low bit stands in for an empty window: 63 zeros fail the test
        // below just as 64 would.
        const unsigned zeros = static_cast<unsigned>(__builtin_clzll(rest | 1));
        uint32_t q;
        uint32_t low = 0;
        const unsigned used = zeros + 2 + k;
        if (used <= avail) [[likely]] {
            q = zeros;
            // The entry's last k bits, without a branch for k = 0; used is at
            // most avail, below 64.
            low = static_cast<uint32_t>((window >> (64 - used)) & lowMask);
            window <<= used;
            avail -= used;
            pos += used;
        } else {
            // A long run of zeros: count it word by word.
            ++pos;
            if (!SkipZeroRun(data, end, pos, q))
                return false;
            if (k)
                low = static_cast<uint32_t>(CBitBuffer::Peek(data, pos) >> (64 - k));
            pos += k;
            avail = 0; // look again at the next entry
        }
        const uint32_t magnitude = (q << k) | low;
        sink.PutResidual((magnitude ^ notAbove) - notAbove);
    }
    return sink.Finish(s, pos);
}

// Takes the entry whose sign `notAbove` was taken already and whose unary part
// starts at the top of `window`, when it and the next entry's sign lie within
// the window's `avail` stream bits: the residual, the next sign in
// `notAbove`, and the window and count moved past both. Taking each sign with
// the entry before it leaves a count of leading zeros, an add and a shift
// between one entry's window and the next. False, with nothing moved, when
// the entry needs more bits.
[[gnu::always_inline]] inline bool TakeRiceEntry(uint64_t& window, unsigned& avail, unsigned k,
                                                 uint32_t& notAbove, uint32_t& residual) {
    // 64 for an empty window, which fails the test below.
    const unsigned zeros = static_cast<unsigned>(std::countl_zero(window));
    const unsigned used = zeros + k + 2;
    if (used > avail) [[unlikely]]
        return false;
    // The closing one bit at the top: shifted down, the entry's last k bits
    // under a one of weight 2^k, which the quotient's term takes back.
    const uint64_t closed = window << zeros;
    const uint32_t magnitude = static_cast<uint32_t>(closed >> (63 - k)) + ((zeros - 1) << k);
    residual = (magnitude ^ notAbove) - notAbove;
    notAbove = SignAtTop(closed << (k + 1));
    window <<= used;
    avail -= used;
    return true;
}

// Takes the entry at bit `pos`, after its sign, whatever its length,
// counting a long run of zeros word by word; false when it passes the
// buffered bits.
inline bool TakeLongRiceEntry(const uint8_t* data, size_t end, size_t& pos, unsigned k,
                              uint32_t notAbove, uint32_t& residual) {
    uint32_t q = 0;
    if (!SkipZeroRun(data, end, pos, q))
        return false;
    uint32_t low = 0;
    if (k)
        low = static_cast<uint32_t>(CBitBuffer::Peek(data, pos) >> (64 - k));
    pos += k;
    const uint32_t magnitude = (q << k) | low;
    residual = (magnitude ^ notAbove) - notAbove;
    return true;
}

// Decodes the entries of a block without escapes, as DecodeEntries does, but
// PerTopUp (2 to 5) entries to one top-up of the window, which is
// branchless: the load's address depends on the group before last, so it is
// ready before the bits are needed, and no refill test is mispredicted. A
// later entry of the group that does not fit what is left tops up once more.
// Whole groups come first, with no test for the block's end between their
// entries; the one or two entries left over follow one to a top-up.
//
// A Stride other than 0 fixes the step between samples at compile time (a
// stereo file's), which frees the loop's registers of it.
template <unsigned Order, unsigned Width, bool BigEndian, unsigned PerTopUp, size_t Stride>
[[gnu::always_inline]] inline bool DecodeRiceEntries(BlockState& s, int32_t count, uint8_t* out,
                                                     size_t runtimeStride) {
    const size_t stride = Stride != 0 ? Stride : runtimeStride;
    const uint8_t* data = s.data;
    const size_t end = s.end;
    const unsigned k = s.k;
    // The window's top `avail` bits are the stream's from the read position
    // on, and byte `next` of the buffer starts at bit `avail` of the window,
    // so the position is next * 8 - avail. The bits below are zeros or the
    // same stream bits, so that OR-ing a load into them changes nothing
    // already there. (Every value of the loop stays in a register.) The
    // position is always past the sign of the entry to come, which waits in
    // `notAbove`.
    uint64_t window = CBitBuffer::Peek(data, s.pos);
    uint32_t notAbove = SignAtTop(window);
    window <<= 1;
    unsigned avail = 55 - static_cast<unsigned>(s.pos & 7);
    size_t next = (s.pos >> 3) + 7;
    const auto topUp = [&]() __attribute__((always_inline)) {
        uint64_t word;
        std::memcpy(&word, data + next, sizeof word);
        window |= __builtin_bswap64(word) >> avail;
        next += (63 - avail) >> 3;
        avail |= 56;
    };
    // An entry that does not fit the window: counted from its bit position,
    // after which the window starts afresh there, past the next sign. False
    // past the buffered bits.
    const auto takeLong = [&](uint32_t & residual) __attribute__((always_inline)) {
        size_t pos = next * 8 - avail;
        if (!TakeLongRiceEntry(data, end, pos, k, notAbove, residual))
            return false;
        window = CBitBuffer::Peek(data, pos);
        notAbove = SignAtTop(window);
        window <<= 1;
        avail = 55 - static_cast<unsigned>(pos & 7);
        next = (pos >> 3) + 7;
        return true;
    };
    SampleSink<Order, Width, BigEndian> sink(s, out, stride);
    const int32_t whole = count - count % static_cast<int32_t>(PerTopUp);
    const uint8_t* const groupsEnd = out + static_cast<size_t>(whole) * stride;
    while (sink.out != groupsEnd) {
        // A group reads at most 50 bytes beyond its start (five entries of
        // up to 65 bits at k 7, then an 8-byte load), so checking here keeps
        // the loads within the buffer's 64 bytes of slack. Entries decoded
        // past the end are garbage; the block is retried once more bits are in.
        if (next * 8 - avail > end) [[unlikely]]
            return false;
        topUp();
        uint32_t residual;
        if (!TakeRiceEntry(window, avail, k, notAbove, residual)) [[unlikely]] {
            if (!takeLong(residual))
                return false;
        }
        sink.PutResidual(residual);
#pragma GCC unroll 4
        for (unsigned j = 1; j < PerTopUp; ++j) {
            if (!TakeRiceEntry(window, avail, k, notAbove, residual)) [[unlikely]] {
                topUp();
                if (!TakeRiceEntry(window, avail, k, notAbove, residual) && !takeLong(residual))
                    return false;
            }
            sink.PutResidual(residual);
        }
    }
    for (int32_t i = whole; i < count; ++i) {
        if (next * 8 - avail > end) [[unlikely]]
            return false;
        topUp();
        uint32_t residual;
        if (!TakeRiceEntry(window, avail, k, notAbove, residual) && !takeLong(residual))
            return false;
        sink.PutResidual(residual);
    }
    // The next block's first bit was taken as a sign.
    return sink.Finish(s, next * 8 - avail - 1);
}

template <unsigned Order, unsigned Width, bool BigEndian, unsigned PerTopUp, size_t Stride>
bool DecodeRicePortable(BlockState& s, int32_t count, uint8_t* out, size_t stride) {
    return DecodeRiceEntries<Order, Width, BigEndian, PerTopUp, Stride>(s, count, out, stride);
}

template <unsigned Order, unsigned Width, bool BigEndian, unsigned PerTopUp, size_t Stride>
VSM_WIDE_KERNEL bool DecodeRiceWide(BlockState& s, int32_t count, uint8_t* out, size_t stride) {
    return DecodeRiceEntries<Order, Width, BigEndian, PerTopUp, Stride>(s, count, out, stride);
}

// A silent block: zeros in each sample's bytes, with a store of a fixed width
// each (a call of memset per sample costs more than decoding a coded one).
void StoreSilence(uint8_t* out, int32_t count, size_t stride, int32_t width) {
    if (stride == static_cast<size_t>(width)) {
        std::memset(out, 0, static_cast<size_t>(count) * stride);
        return;
    }
    const auto fill = [&](auto bytes) {
        for (int32_t i = 0; i < count; ++i, out += stride)
            std::memset(out, 0, bytes());
    };
    if (width == 1)
        fill(std::integral_constant<size_t, 1>{});
    else if (width == 2)
        fill(std::integral_constant<size_t, 2>{});
    else
        fill(std::integral_constant<size_t, 3>{});
}

using EntryDecoder = bool (*)(BlockState&, int32_t, uint8_t*, size_t);

// By variant (see DecodeBlockStrided) and predictor order; Stride as for
// DecodeRiceEntries.
template <unsigned Width, bool BigEndian, size_t Stride>
constexpr EntryDecoder kDecoders[7][4] = {
    {DecodeRicePortable<1, Width, BigEndian, 2, Stride>,
     DecodeRicePortable<2, Width, BigEndian, 2, Stride>,
     DecodeRicePortable<3, Width, BigEndian, 2, Stride>,
     DecodeRicePortable<4, Width, BigEndian, 2, Stride>},
    {DecodeRiceWide<1, Width, BigEndian, 2, Stride>, DecodeRiceWide<2, Width, BigEndian, 2, Stride>,
     DecodeRiceWide<3, Width, BigEndian, 2, Stride>,
     DecodeRiceWide<4, Width, BigEndian, 2, Stride>},
    // Escaped blocks are rare enough to need no wide or stereo build.
    {DecodeEntries<1, true, Width, BigEndian>, DecodeEntries<2, true, Width, BigEndian>,
     DecodeEntries<3, true, Width, BigEndian>, DecodeEntries<4, true, Width, BigEndian>},
    {DecodeRicePortable<1, Width, BigEndian, 3, Stride>,
     DecodeRicePortable<2, Width, BigEndian, 3, Stride>,
     DecodeRicePortable<3, Width, BigEndian, 3, Stride>,
     DecodeRicePortable<4, Width, BigEndian, 3, Stride>},
    {DecodeRiceWide<1, Width, BigEndian, 3, Stride>, DecodeRiceWide<2, Width, BigEndian, 3, Stride>,
     DecodeRiceWide<3, Width, BigEndian, 3, Stride>,
     DecodeRiceWide<4, Width, BigEndian, 3, Stride>},
    // Four and five entries to a top-up pay only in the wide build: the
    // portable one keeps its table small and takes three.
    {DecodeRiceWide<1, Width, BigEndian, 4, Stride>, DecodeRiceWide<2, Width, BigEndian, 4, Stride>,
     DecodeRiceWide<3, Width, BigEndian, 4, Stride>,
     DecodeRiceWide<4, Width, BigEndian, 4, Stride>},
    {DecodeRiceWide<1, Width, BigEndian, 5, Stride>, DecodeRiceWide<2, Width, BigEndian, 5, Stride>,
     DecodeRiceWide<3, Width, BigEndian, 5, Stride>,
     DecodeRiceWide<4, Width, BigEndian, 5, Stride>},
};

// Stereo frames, the most common, get loops built for their step.
template <unsigned Width, bool BigEndian>
EntryDecoder DecoderOfWidth(size_t stride, unsigned variant, unsigned order) {
    return stride == 2 * Width ? kDecoders<Width, BigEndian, 2 * Width>[variant][order]
                               : kDecoders<Width, BigEndian, 0>[variant][order];
}

// 8-bit samples have no byte order.
EntryDecoder DecoderFor(unsigned width, bool bigEndian, size_t stride, unsigned variant,
                        unsigned order) {
    switch (width * 2 + (bigEndian ? 1 : 0)) {
    case 2:
    case 3:
        return DecoderOfWidth<1, false>(stride, variant, order);
    case 4:
        return DecoderOfWidth<2, false>(stride, variant, order);
    case 5:
        return DecoderOfWidth<2, true>(stride, variant, order);
    case 6:
        return DecoderOfWidth<3, false>(stride, variant, order);
    default:
        return DecoderOfWidth<3, true>(stride, variant, order);
    }
}

} // namespace

void CChannelDecoder::Setup(int32_t blockSize, int32_t bitsPerSample, CBitBuffer* bits) {
    m_blockSize = blockSize;
    m_bitsPerSample = bitsPerSample;
    m_bits = bits && bits->HasStorage() ? bits : nullptr;
}

bool CChannelDecoder::DecodeBlock(void* out) {
    return DecodeBlockStrided(out, m_bitsPerSample / 8, false);
}

bool CChannelDecoder::DecodeBlockStrided(void* out, int32_t stride, bool bigEndian) {
    if (!m_bits || m_blockSize < 1 ||
        (m_bitsPerSample != 8 && m_bitsPerSample != 16 && m_bitsPerSample != 24) ||
        stride < m_bitsPerSample / 8)
        return false;
    CBitBuffer& buffer = *m_bits;
    BlockState state{buffer.Data(),
                     buffer.EndBit(),
                     buffer.ReadCursor(),
                     0,
                     static_cast<unsigned>(m_bitsPerSample),
                     {},
                     true};
    const int32_t width = m_bitsPerSample / 8;
    auto* bytes = static_cast<uint8_t*>(out);

    // Out of bits: the block is tried again from its start after the next
    // append; everything before it is dropped.
    if (state.pos + 1 > state.end) {
        buffer.Compact();
        return false;
    }
    const uint64_t word = CBitBuffer::Peek(state.data, state.pos);
    if ((word >> 63) == 0) {
        StoreSilence(bytes, m_blockSize, static_cast<size_t>(stride), width);
        std::memset(m_history, 0, sizeof m_history);
        m_lastBlockFits = true;
        buffer.SetReadCursor(state.pos + 1);
        return true;
    }
    if (state.pos + 9 > state.end) {
        buffer.Compact();
        return false;
    }
    const unsigned order = static_cast<unsigned>(word >> 61) & 3;
    const unsigned escape = static_cast<unsigned>(word >> 60) & 1;
    state.k = static_cast<unsigned>(word >> 55) & 31;
    state.pos += 9;
    std::memcpy(state.x, m_history, sizeof m_history);

    // Portable or wide build; with a small Rice parameter five, four or
    // three entries usually fit one top-up of the window, else two.
    const unsigned build = vsm::codec::UseWideKernels() ? 1 : 0;
    const unsigned variant = escape                                ? 2
                             : build && state.k <= kShortestEntryK ? 6
                             : build && state.k <= kShorterEntryK  ? 5
                             : state.k <= kShortEntryK             ? build + 3
                                                                   : build;
    const EntryDecoder decode = DecoderFor(static_cast<unsigned>(width), bigEndian,
                                           static_cast<size_t>(stride), variant, order);
    if (!decode(state, m_blockSize, bytes, static_cast<size_t>(stride))) {
        buffer.Compact();
        return false;
    }
    std::memcpy(m_history, state.x, sizeof m_history);
    m_lastBlockFits = state.fits;
    buffer.SetReadCursor(state.pos);
    return true;
}
