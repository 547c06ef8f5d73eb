// Big-endian fields as the stored formats and the wire lay them out.
#include "foundation/BigEndian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

struct Case {
    uint64_t value;
    std::array<uint8_t, 8> bytes;
};

// High bits set in every byte position, so that a sign or a lost shift shows.
const Case kCases[] = {
    {0x0000000000000000ULL, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0x0102030405060708ULL, {1, 2, 3, 4, 5, 6, 7, 8}},
    {0xF1E2D3C4B5A69788ULL, {0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88}},
    {0xFFFFFFFFFFFFFFFFULL, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x80000000000000FFULL, {0x80, 0, 0, 0, 0, 0, 0, 0xFF}},
};

TEST(BigEndianTest, FieldsReadAndWriteTheirBytesMostSignificantFirst) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        std::array<uint8_t, 8> out{};
        vsm::be::Put64(out.data(), c.value);
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(vsm::be::Get64(c.bytes.data()), c.value);

        // The 32-bit field is the high half's bytes; nothing beyond it moves.
        std::array<uint8_t, 8> half{};
        half.fill(0x5A);
        vsm::be::Put32(half.data(), static_cast<uint32_t>(c.value >> 32));
        EXPECT_TRUE(std::equal(half.begin(), half.begin() + 4, c.bytes.begin()));
        EXPECT_EQ(half[4], 0x5A);
        EXPECT_EQ(vsm::be::Get32(c.bytes.data()), static_cast<uint32_t>(c.value >> 32));
        EXPECT_EQ(vsm::be::Get32(c.bytes.data() + 4), static_cast<uint32_t>(c.value));
    }
}

TEST(BigEndianTest, FieldsAtOddOffsetsReadTheSame) {
    // Fields inside records sit at any offset.
    const std::array<uint8_t, 9> bytes{0xEE, 0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88};
    EXPECT_EQ(vsm::be::Get64(bytes.data() + 1), 0xF1E2D3C4B5A69788ULL);
    EXPECT_EQ(vsm::be::Get32(bytes.data() + 1), 0xF1E2D3C4U);
    EXPECT_EQ(vsm::be::Get16(bytes.data() + 1), 0xF1E2U);
}

} // namespace
