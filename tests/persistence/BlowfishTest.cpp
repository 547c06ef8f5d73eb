/*
 * Checks the Blowfish cipher against published vectors and its key setup against good and bad key
 * lengths. A test sets a key on a context and then enciphers or deciphers eight-byte blocks in
 * place with it. Hex8 turns the text of keys and blocks into bytes for comparison. The context
 * must be keyed before its first block, and a refused key must leave the earlier one working.
 */
#include "persistence/Blowfish.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

// Reads two digits per byte, so "4EF9..." becomes 0x4E, 0xF9 and so on. The text must have sixteen
// digits; a shorter one makes substr or stoul throw.
std::array<uint8_t, 8> Hex8(const std::string& hex) {
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    return bytes;
}

struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Schneier's published ECB test vectors for 8-byte keys.
constexpr EcbVector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
};

} // namespace

TEST(Blowfish, MatchesThePublishedEcbVectorsBothWays) {
    for (const EcbVector& vector : kVectors) {
        // Two vectors share the key of all 1s, so for that key the failed block's expected value
        // is needed to tell them apart.
        SCOPED_TRACE(vector.key);
        CBlowfish context;
        const auto key = Hex8(vector.key);
        ASSERT_EQ(CBlowfish::SetKey(&context, key.data(), 8), VSM_OK);

        auto block = Hex8(vector.plain);
        CBlowfish::EncryptBlock(&context, block.data());
        EXPECT_EQ(block, Hex8(vector.cipher));
        // Works on the block just enciphered, so the way back starts from the cipher's own output.
        CBlowfish::DecryptBlock(&context, block.data());
        EXPECT_EQ(block, Hex8(vector.plain));
    }
}

TEST(Blowfish, RefusesKeysThatAreShortOrNotWholeWords) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CBlowfish context;
    // Keys the context with a good key first, giving the refused calls below something they could
    // spoil.
    ASSERT_EQ(CBlowfish::SetKey(&context, key, 8), VSM_OK);
    auto before = Hex8("0123456789ABCDEF");
    CBlowfish::EncryptBlock(&context, before.data());

    // Accepted lengths are whole four-byte words and at least eight bytes: 4 is whole but too
    // short, while 9, 10 and 15 are long enough but not whole.
    for (int32_t length : {0, 4, 7, 9, 10, 15, -8}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(static_cast<uint32_t>(CBlowfish::SetKey(&context, key, length)), 0x84140103u);
    }
    // A refused key leaves the context keyed as it was.
    auto after = Hex8("0123456789ABCDEF");
    CBlowfish::EncryptBlock(&context, after.data());
    EXPECT_EQ(after, before);
}

TEST(Blowfish, LongerKeysCycleOverWholeWords) {
    // A 16-byte key made of one 8-byte key twice schedules exactly like it.
    const uint8_t shortKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    uint8_t doubled[16];
    for (int i = 0; i < 16; ++i)
        doubled[i] = shortKey[i % 8];
    CBlowfish a;
    CBlowfish b;
    ASSERT_EQ(CBlowfish::SetKey(&a, shortKey, 8), VSM_OK);
    ASSERT_EQ(CBlowfish::SetKey(&b, doubled, 16), VSM_OK);
    auto x = Hex8("1111111111111111");
    auto y = x;
    CBlowfish::EncryptBlock(&a, x.data());
    CBlowfish::EncryptBlock(&b, y.data());
    EXPECT_EQ(x, y);
    // Equality alone would also hold if both keys were scheduled wrongly in the same way; the
    // published result for this key rules that out.
    EXPECT_EQ(x, Hex8("61F9C3802281B096"));
}
