/*
 * Checks the reading of ten-byte extended numbers into double, the way back from DoubleToExtended,
 * and the narrowing to a sample rate. Fixed byte patterns settle the layout and the special
 * values, then a sweep compares the rounding with ldexp bit for bit.
 */
#include "foundation/ExtendedToDouble.h"
#include "foundation/AudioFileHeaders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Big-endian: the sign and a 15-bit exponent biased by 16383 fill the first two bytes, and a
// 64-bit mantissa with an explicit integer bit the other eight.
struct Extended {
    unsigned char bytes[10];
};

TEST(ExtendedToDouble, ReadsEveryKindOfValue) {
    struct Case {
        Extended in;
        double value;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // In the first row 0x400E is 16398, an exponent of 15, and the mantissa's top 16 bits, 0xAC44,
    // are 44100 as they stand.
    const Case cases[] = {
        {{{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}}, 44100.0},
        {{{0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}}, 96000.0},
        {{{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}}, 8000.0},
        {{{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}}, -44100.0},
        {{{0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}}, 0.5},
        {{{0x40, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 1}}, 3.0 + std::ldexp(1.0, -62)},
        {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, 0.0},
        {{{0x00, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0}}, 0.0}, // far below a double: flushes to 0
        {{{0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}}, infinity},
        {{{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}}, infinity}, // the integer bit set
        {{{0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}}, -infinity},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtendedToDouble(c.in.bytes), c.value) << c.value;
    // Kept out of the table because NaN never equals itself.
    const Extended nan{{0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_TRUE(std::isnan(ExtendedToDouble(nan.bytes)));
}

// Every exponent the format holds, with mantissas that round in both
// directions, exactly or to a tie: the same double as ldexp of the mantissa,
// down to a subnormal's last bit, zero and infinity.
TEST(ExtendedToDouble, RoundsAsLdexpAtEveryExponent) {
    // A double keeps 53 of the 64 bits, so 0x400 is half of its last place: the mantissa ending in
    // 0400 ties down to even, the one ending in 0C00 ties up. All ones carries into the next
    // exponent, and 1 lacks the integer bit.
    const uint64_t mantissas[] = {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                                  0x8000000000000400ull, 0x8000000000000C00ull,
                                  0xC90FDAA22168C235ull, 0x0000000000000001ull};
    for (int exponent = 0; exponent < 0x7FFF; ++exponent) {
        for (const uint64_t mantissa : mantissas) {
            Extended in{
                {static_cast<unsigned char>(exponent >> 8), static_cast<unsigned char>(exponent)}};
            for (int i = 0; i < 8; ++i)
                in.bytes[2 + i] = static_cast<unsigned char>(mantissa >> (56 - 8 * i));
            // The mantissa is taken as an integer, hence the further 63. For subnormal results
            // this rounds twice, in the cast and in ldexp, and the reader must agree.
            const double expected =
                std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
            const double got = ExtendedToDouble(in.bytes);
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
                << "exponent " << exponent << " mantissa " << mantissa;
        }
    }
}

TEST(ExtendedToDouble, ReadsBackWhatDoubleToExtendedWrites) {
    for (double value : {1.0, 22050.0, 44100.0, 192000.0, 2147483647.0, -7.25, 1e300}) {
        unsigned char bytes[10];
        DoubleToExtended(value, bytes);
        EXPECT_EQ(ExtendedToDouble(bytes), value);
    }
}

TEST(ExtendedToSampleRate, TakesWholeRatesThatFitTheField) {
    struct Case {
        double written;
        bool taken;
        uint32_t rate;
    };
    // Fractions are cut off, so 22050.9 gives 22050 and 0.5 is refused as zero. The limit is 2^31
    // - 1, although the result type could hold more.
    const Case cases[] = {
        {44100, true, 44100},
        {1, true, 1},
        {22050.9, true, 22050},
        {2147483647.0, true, 2147483647u},
        {2147483648.0, false, 0},
        {4294967296.0, false, 0},
        {0.5, false, 0},
        {0, false, 0},
        {-44100, false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case& c : cases) {
        unsigned char bytes[10];
        DoubleToExtended(c.written, bytes);
        uint32_t rate = 0;
        EXPECT_EQ(ExtendedToSampleRate(bytes, &rate), c.taken) << c.written;
        EXPECT_EQ(rate, c.rate) << c.written;
    }
}

} // namespace
