/*
 * Checks the MD5 helpers against known digests, first as hexadecimal text and then as raw bytes.
 * Both helpers hand back a C buffer that the caller must release with free, so each result goes
 * straight into a unique_ptr with that deleter.
 */
#include "foundation/Digest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

struct Md5Vector {
    const char* text;
    const char* hex;
};

// The test suite of RFC 1321, appendix A.5, in upper case.
constexpr Md5Vector kRfc1321[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890"
     "123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

} // namespace

TEST(Md5, HexStringMatchesRfc1321Vectors) {
    for (const auto& vector : kRfc1321) {
        std::unique_ptr<char, decltype(&std::free)> hex(MD5HexString(vector.text), &std::free);
        ASSERT_NE(hex, nullptr);
        EXPECT_STREQ(hex.get(), vector.hex) << '"' << vector.text << '"';
    }
}

TEST(Md5, DigestBytesAreInRfcOrder) {
    std::unique_ptr<unsigned char, decltype(&std::free)> digest(MD5Digest("abc"), &std::free);
    ASSERT_NE(digest, nullptr);
    // The hexadecimal text of this digest begins with 90 and ends with 72, so checking indexes 0
    // and 15 would expose a reversed byte order.
    EXPECT_EQ(digest.get()[0], 0x90);
    EXPECT_EQ(digest.get()[15], 0x72);
}
