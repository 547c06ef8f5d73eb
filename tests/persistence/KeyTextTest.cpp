/*
 * Exercises the conversions between raw bytes and typed text. A six-bit alphabet packs text into
 * an eight-byte key, a five-bit alphabet turns bits into text and back, and a digest is printed as
 * an id. The scanner tests then look for a hyphenated key in running text, whose groups of 15 and
 * 13 characters are the lengths that 75 and 64 bits take at five bits each. Two local helpers copy
 * results into vectors and free the buffers, so the cases compare plain values.
 */
#include "persistence/KeyText.h"
#include "persistence/KeyTextScanner.h"

#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Key(const std::string& text) {
    uint32_t length = 0;
    uint8_t* bytes = KeyTextToKey(text, &length);
    // Checked before the null test, so this helper suits accepted texts only; refused ones call
    // KeyTextToKey directly.
    EXPECT_EQ(length, 8u);
    if (!bytes)
        return {};
    std::vector<uint8_t> key(bytes, bytes + length);
    VsmDeallocate(bytes);
    return key;
}

std::vector<uint8_t> Bits(const std::string& text) {
    // Starts at -1 so that a count left unset on refusal fails the check for 0 below.
    int32_t count = -1;
    uint8_t* bytes = KeyTextToBits(text, &count);
    std::vector<uint8_t> result;
    if (bytes)
        result.assign(bytes, bytes + count);
    else
        EXPECT_EQ(count, 0);
    VsmDeallocate(bytes);
    return result;
}

} // namespace

TEST(KeyText, SixBitTextFoldsIntoAnEightByteRing) {
    struct Case {
        std::string text;
        std::vector<uint8_t> key;
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        // 'A' is 11 = 001011: the six top bits of byte 0.
        {"A", {0x2C, 0, 0, 0, 0, 0, 0, 0}},
        // The eleventh character ('z' = 62 = 111110) straddles byte 7 and byte 0.
        {"          z", {0x80, 0, 0, 0, 0, 0, 0, 0x0F}},
        // A twelfth character folds over bits 2 to 7 of byte 0.
        {"          zz", {0x80 ^ 0x3E, 0, 0, 0, 0, 0, 0, 0x0F}},
        {"19", {0x08, 0xA0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Key(c.text), c.key);
    }
    uint32_t length = 0;
    EXPECT_EQ(KeyTextToKey("AB-C", &length), nullptr);
    // Bytes above 0x7F are refused as well; where char is signed they arrive as negative values,
    // which a table lookup must allow for.
    EXPECT_EQ(KeyTextToKey("caf\xC3\xA9", &length), nullptr);
}

TEST(KeyText, AlphabetTables) {
    EXPECT_EQ(SixBitValueToChar(0), ' ');
    EXPECT_EQ(SixBitValueToChar(1), '0');
    EXPECT_EQ(SixBitValueToChar(36), 'Z');
    EXPECT_EQ(SixBitValueToChar(62), 'z');
    // The alphabet ends at 62, so one of the 64 six-bit values has no character.
    EXPECT_EQ(SixBitValueToChar(63), '\0');
    for (uint32_t value = 0; value < 63; ++value)
        EXPECT_EQ(SixBitCharToValue(SixBitValueToChar(value)), value);
    EXPECT_EQ(SixBitCharToValue('-'), 255);

    const std::string alphabet = "23456789abcdefghijkmnpqrstuvwxyz";
    for (uint32_t value = 0; value < 32; ++value) {
        EXPECT_EQ(FiveBitValueToChar(value), alphabet[value]);
        EXPECT_EQ(FiveBitCharToValue(alphabet[value]), value);
        EXPECT_TRUE(IsKeyChar(alphabet[value]));
    }
    EXPECT_EQ(FiveBitValueToChar(32), '\0');
    // Decoding folds case but IsKeyChar does not: 'K' has a value here, yet IsKeyChar('K') is
    // false below.
    EXPECT_EQ(FiveBitCharToValue('K'), FiveBitCharToValue('k'));
    for (char confusing : {'0', '1', 'l', 'o', 'L', 'O', '-', '\0'})
        EXPECT_EQ(FiveBitCharToValue(confusing), 255) << confusing;
    EXPECT_FALSE(IsKeyChar('K'));
    EXPECT_FALSE(IsKeyChar('\0'));
}

TEST(KeyText, RandomKeyTextsUseTheWholeSixBitAlphabet) {
    std::set<char> seen;
    // 2000 texts of 11 characters give 22000 draws, about 349 for each of the 63 characters, so a
    // missing one points to the generator and not to chance.
    for (int i = 0; i < 2000; ++i) {
        const std::string text = MakeRandomKeyText();
        ASSERT_EQ(text.size(), 11u);
        for (char c : text) {
            ASSERT_NE(SixBitCharToValue(c), 255) << text;
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), 63u);
}

TEST(KeyText, BitsToKeyTextVectors) {
    const std::array<uint8_t, 8> zeros{};
    std::array<uint8_t, 10> ones;
    ones.fill(0xFF);
    EXPECT_EQ(BitsToKeyText(zeros.data(), 64), "2222222222222");
    // Twelve characters take 60 bits; the last four, 1111, are filled with a zero to 11110 = 30,
    // 'y'. The ninth byte is 0xFF too, so a 'z' here would mean it had been read.
    EXPECT_EQ(BitsToKeyText(ones.data(), 64), "zzzzzzzzzzzzy");
    EXPECT_EQ(BitsToKeyText(ones.data(), 75), std::string(15, 'z'));
    EXPECT_EQ(BitsToKeyText(ones.data(), 0), "");
    // Bits past the count but inside the last byte are used as they are.
    EXPECT_EQ(BitsToKeyText(ones.data(), 4), "z");
    // The second character takes bits 5 to 7 of byte 0 and two zeros in place of byte 1: 11100 =
    // 28, 'w'.
    EXPECT_EQ(BitsToKeyText(ones.data(), 6), "zw");
    const uint8_t sample[2] = {0x42, 0x11}; // 01000 01000 01000 1(0000)
    EXPECT_EQ(BitsToKeyText(sample, 16), "aaai");

    std::string out = "old";
    EXPECT_TRUE(BitsToKeyText(out, zeros.data(), 64));
    EXPECT_EQ(out, "2222222222222");

    for (int32_t refused : {1, 2, 3, -5}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(BitsToKeyText(ones.data(), refused), "");
        // The old text must be cleared on refusal, so that a caller who ignores the result does
        // not keep a stale key.
        out = "old";
        EXPECT_FALSE(BitsToKeyText(out, ones.data(), refused));
        EXPECT_EQ(out, "");
    }
}

TEST(KeyText, KeyTextToBitsInvertsBitsToKeyText) {
    // Thirteen characters carry 65 bits, which round up to nine bytes; the ninth holds just the
    // filling bit of 'y'.
    std::vector<uint8_t> expected(8, 0xFF);
    expected.push_back(0x00);
    EXPECT_EQ(Bits("zzzzzzzzzzzzy"), expected);
    EXPECT_EQ(Bits("ZZZZZZZZZZZZY"), expected);
    EXPECT_EQ(Bits("aaai"), (std::vector<uint8_t>{0x42, 0x11, 0x00}));
    EXPECT_EQ(Bits(""), std::vector<uint8_t>{});
    EXPECT_EQ(Bits("abc1"), std::vector<uint8_t>{});
    EXPECT_EQ(Bits("ab-c"), std::vector<uint8_t>{});

    // 80 bits are exactly 16 characters, so this round trip adds no extra byte.
    const uint8_t data[10] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xE0};
    const std::vector<uint8_t> back = Bits(BitsToKeyText(data, 80));
    EXPECT_EQ(back, std::vector<uint8_t>(data, data + 10));
}

TEST(KeyText, HashTextToIdTextTakesDigestWordsLeastSignificantFirst) {
    // Each four-byte group of the digest is printed in reverse: for the empty text below, d4 1d 8c
    // d9 becomes d98c1dd4.
    EXPECT_EQ(HashTextToIdText("abc"), "98500190b04fd23c7d3f96d6727fe128");
    // MD5("") = d41d8cd98f00b204e9800998ecf8427e
    EXPECT_EQ(HashTextToIdText(""), "d98c1dd404b2008f980980e97e42f8ec");
}

TEST(KeyTextScanner, FindsTheFirstDeliveryKeyInText) {
    const std::string key = "abcdefghijk2345-mnpqrstuvwxyz";
    ASSERT_EQ(key.size(), 29u);
    struct Case {
        std::string text;
        bool found;
    };
    // The run before the hyphen must be exactly 15 long, while characters after the thirteenth
    // that follows it are ignored, as in the "zz" case.
    const Case cases[] = {
        {key, true},
        {"Your key is " + key + " and keep it safe.", true},
        {"abc-def " + key + "\n", true},
        {"see:" + key + "zz", true},
        {"abcdefghijk2345-mnpqrstuvwxlz", false}, // 'l' is not a key character
        {"abcdefghijk2345-mnpqrsTuvwxyz", true},  // upper case folds to the key
        {"ABCDEFGHIJK2345-MNPQRSTUVWXYZ", true},
        {"abcdefghijk2345-mnpqrstuvwxyL", false},  // 'L' folds to 'l', not a key character
        {"xabcdefghijk2345-mnpqrstuvwxyz", false}, // 16 before the hyphen
        {"abcdefghijk2345--mnpqrstuvwxyz", false}, // a second hyphen
        {"abcdefghijk2345-mnpqrstuvwxy", false},   // one short
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CKeyTextScanner scanner;
        // A failed search must leave the caller's string as it was; a successful one writes the
        // key in lower case.
        std::string found = "untouched";
        EXPECT_EQ(scanner.FindKey(c.text.data(), static_cast<uint32_t>(c.text.size()), found),
                  c.found);
        EXPECT_EQ(found, c.found ? key : "untouched");
    }
}

TEST(KeyTextScanner, TakesOnlyTheGivenLength) {
    const std::string text = "abcdefghijk2345-mnpqrstuvwxyz";
    CKeyTextScanner scanner;
    std::string found;
    // The same scanner is used twice: the 12 characters matched after the hyphen here must not
    // carry over into the next call.
    EXPECT_FALSE(scanner.FindKey(text.data(), 28, found));
    EXPECT_TRUE(scanner.FindKey(text.data(), 29, found));
    EXPECT_EQ(found, text);
}
