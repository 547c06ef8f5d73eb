/*
 * Tests how preference values are encrypted to text, stored and read back. The stored text is the
 * value's length in decimal followed by the cipher bytes as hex numbers, each ended by a space.
 * The first tests call the text functions with contexts made by KeyedWith, while the later ones go
 * through GetPrefCipher and the encrypted preference section. GetPrefCipher keeps one context for
 * the process, so the tests that need another passphrase run in child processes.
 */
#include "persistence/PrefCipher.h"

#include "foundation/Memory.h"
#include "foundation/Preferences.h"
#include "persistence/KeyText.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

CBlowfish KeyedWith(const std::string& passphrase) {
    uint32_t length = 0;
    uint8_t* key = KeyTextToKey(passphrase, &length);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_NE(key, nullptr);
    CBlowfish context;
    EXPECT_EQ(CBlowfish::SetKey(&context, key, static_cast<int32_t>(length)), VSM_OK);
    // KeyTextToKey allocates the key and the caller frees it. The context is used after this, so
    // it must not depend on the key buffer.
    VsmDeallocate(key);
    return context;
}

// Reads the raw text without decrypting it. The marker default tells a missing value from an empty
// one.
std::string StoredText(const std::string& name) {
    return GetPreferences()->GetString(kEncryptedPrefSection, name, std::string("<missing>"));
}

// A value stored by a release that had the passphrase built in: the session
// key "Kx7 pQ2mZ" under the default passphrase.
constexpr const char* kLegacyStored = "9 ba 64 58 9 dd d6 45 d7 93 1a cb b6 1e 5 d3 9a ";

} // namespace

TEST(PrefCipher, StoredFormIsTheCountThenOneHexNumberPerByte) {
    const CBlowfish context = KeyedWith(kDefaultPrefCipherPassphrase);
    struct Case {
        std::string value;
        size_t bytes;
    };
    // Lengths are rounded up to whole blocks of 8: 3 characters take 8 bytes and 9 take 16.
    // Exactly 8 take 8, with no extra padding block, and an empty value takes none.
    const Case cases[] = {{"", 0}, {"abc", 8}, {"12345678", 8}, {"123456789", 16}};
    const std::regex number("[0-9a-f]{1,2} ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string text = vsm::prefcipher::EncryptPrefText(context, c.value);
        // The length stored in front is what lets the reader cut the padding off again.
        const std::string head = std::to_string(c.value.size()) + " ";
        ASSERT_EQ(text.substr(0, head.size()), head);
        const std::string rest = text.substr(head.size());
        const auto count = std::distance(std::sregex_iterator(rest.begin(), rest.end(), number),
                                         std::sregex_iterator());
        EXPECT_EQ(static_cast<size_t>(count), c.bytes);
        // Matches the whole remainder, where the count above only searched it. "a " and "0 " pass,
        // "0a " does not.
        EXPECT_TRUE(std::regex_match(rest, std::regex("([1-9a-f][0-9a-f]? |0 )*")));
        // Starts out non-empty, so the empty case passes only if decryption really clears the
        // string.
        std::string back = "x";
        ASSERT_TRUE(vsm::prefcipher::DecryptPrefText(context, text, back));
        EXPECT_EQ(back, c.value);
    }
    EXPECT_EQ(vsm::prefcipher::EncryptPrefText(context, ""), "0 ");
}

TEST(PrefCipher, EachCiphertextByteIsWrittenWithoutLeadingZeros) {
    struct Case {
        uint8_t byte;
        const char* text;
        bool seen;
    };
    // The three forms that matter: a high digit of zero is dropped, a low digit of zero is kept,
    // and a zero byte still gets one digit.
    Case cases[] = {{0x0A, "a", false}, {0xF0, "f0", false}, {0x00, "0", false}};
    const CBlowfish context = KeyedWith(kDefaultPrefCipherPassphrase);
    // Short values until every byte of the table has turned up in a ciphertext,
    // which is computed here block by block with the cipher itself.
    for (int n = 0; n < 10000; ++n) {
        const std::string value = std::to_string(n);
        // The values have at most four digits, so each fits one block, and the rest stays zero
        // like the padding EncryptPrefText uses.
        uint8_t cipher[CBlowfish::kBlockSize] = {};
        std::copy(value.begin(), value.end(), cipher);
        CBlowfish::EncryptBlock(&context, cipher);
        const std::string text = vsm::prefcipher::EncryptPrefText(context, value);
        std::vector<std::string> tokens;
        // Starts behind the length and its space, so only the cipher bytes become tokens.
        for (size_t at = text.find(' ') + 1; at < text.size();) {
            const size_t space = text.find(' ', at);
            tokens.push_back(text.substr(at, space - at));
            at = space + 1;
        }
        ASSERT_EQ(tokens.size(), sizeof cipher) << value;
        for (Case& c : cases)
            for (size_t i = 0; i < sizeof cipher; ++i)
                if (cipher[i] == c.byte) {
                    EXPECT_EQ(tokens[i], c.text) << value << " byte " << i;
                    c.seen = true;
                }
        // Stops as soon as each of the three bytes has been met at least once.
        if (std::all_of(std::begin(cases), std::end(cases), [](const Case& c) { return c.seen; }))
            break;
    }
    // Without this the test could pass having never compared one of the bytes.
    for (const Case& c : cases)
        EXPECT_TRUE(c.seen) << c.text;
}

TEST(PrefCipher, AnyTextUpToTheLimitRoundTrips) {
    const CBlowfish context = KeyedWith("Another Key 9");
    std::string value;
    // Steps of 37 are not a multiple of the block size, so the lengths fall at varying places
    // within a block.
    for (size_t length = 0; length <= kMaxEncryptedPrefLength; length += 37) {
        value.resize(length);
        // Gives characters from 1 to 255, never zero, and a different pattern for each length. For
        // length 37 and i = 2: 262 + 37 = 299, 299 % 255 = 44, so the character is 45.
        for (size_t i = 0; i < length; ++i)
            value[i] = static_cast<char>(1 + (i * 131 + length) % 255);
        std::string back;
        ASSERT_TRUE(vsm::prefcipher::DecryptPrefText(
            context, vsm::prefcipher::EncryptPrefText(context, value), back));
        EXPECT_EQ(back, value) << length;
    }
}

TEST(PrefCipher, AValueMadeWithTheDefaultPassphraseStillDecrypts) {
    // The default passphrase's cipher key, folded by hand from its characters.
    uint32_t length = 0;
    uint8_t* key = KeyTextToKey(kDefaultPrefCipherPassphrase, &length);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(key, key + length),
              (std::vector<uint8_t>{0xFF, 0x41, 0xF1, 0x97, 0x60, 0x03, 0x01, 0x5A}));
    VsmDeallocate(key);

    ASSERT_NE(GetPrefCipher(), nullptr);
    // Later calls return the same context; it is not keyed anew each time.
    EXPECT_EQ(GetPrefCipher(), GetPrefCipher());
    ASSERT_TRUE(GetPreferences()->SetString(kEncryptedPrefSection, "4711", kLegacyStored));
    EXPECT_EQ(GetEncryptedPref(GetPrefCipher(), "4711", ""), "Kx7 pQ2mZ");
    // Encryption has no random part, so the same value gives the same text. A change to the key
    // folding, the cipher or the text form would show here, before it made values already stored
    // unreadable.
    EXPECT_EQ(vsm::prefcipher::EncryptPrefText(*GetPrefCipher(), "Kx7 pQ2mZ"), kLegacyStored);
}

TEST(PrefCipher, SectionOperations) {
    CBlowfish* cipher = GetPrefCipher();
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(GetEncryptedPref(cipher, "101", ""), "");
    EXPECT_EQ(GetEncryptedPref(cipher, "101", "none"), "none");

    ASSERT_TRUE(SetEncryptedPref(cipher, "101", "my session key"));
    // "my session key" has 14 characters, and the length is stored in the clear.
    EXPECT_NE(StoredText("101").find("14 "), std::string::npos);
    // The text itself must not be readable in the preferences.
    EXPECT_EQ(StoredText("101").find("session"), std::string::npos);
    EXPECT_EQ(GetEncryptedPref(cipher, "101", ""), "my session key");

    // A default equal to the stored text comes back without decryption.
    const std::string stored = StoredText("101");
    EXPECT_EQ(GetEncryptedPref(cipher, "101", stored), stored);

    EXPECT_TRUE(DeleteEncryptedPref(cipher, "101"));
    EXPECT_EQ(GetEncryptedPref(cipher, "101", "gone"), "gone");

    ASSERT_TRUE(SetEncryptedPref(cipher, kTempEncryptedPrefName, "temporary"));
    EXPECT_TRUE(DeleteTempEncryptedPref(cipher));
    EXPECT_EQ(StoredText(kTempEncryptedPrefName), "<missing>");

    // Without a context nothing is stored and nothing decrypted.
    EXPECT_FALSE(SetEncryptedPref(nullptr, "102", "x"));
    // A proper value is stored first, so the default returned next can only come from the missing
    // context.
    ASSERT_TRUE(SetEncryptedPref(cipher, "102", "x"));
    EXPECT_EQ(GetEncryptedPref(nullptr, "102", "d"), "d");

    // A value too long to read back is refused rather than stored.
    EXPECT_FALSE(SetEncryptedPref(cipher, "103", std::string(kMaxEncryptedPrefLength + 1, 'k')));
    EXPECT_EQ(StoredText("103"), "<missing>");
}

TEST(PrefCipher, MalformedStoredValuesGiveTheDefault) {
    CBlowfish* cipher = GetPrefCipher();
    ASSERT_NE(cipher, nullptr);
    // Seven characters give a one-digit length and a single block. Dropping the two characters "7
    // " therefore leaves just the eight numbers.
    const std::string eight = vsm::prefcipher::EncryptPrefText(*cipher, "abcdefg");
    const std::string bytes = eight.substr(2);
    // Each text breaks one rule of the stored form. With eight numbers present, a length of 9 asks
    // for too much. The rfind case looks for the space before the last number and cuts there,
    // which leaves seven numbers.
    const std::string cases[] = {
        "",            // empty, not the default "d"
        "garbage",     // no count
        "-1 " + bytes, // negative count
        "9 " + bytes,  // count beyond the bytes
        "3 1 2 3 ",    // not a whole block
        "7 " + bytes.substr(0, bytes.rfind(' ', bytes.size() - 2) + 1), // a byte missing
        "600 " +
            [] { // more than can be kept
                // 600 numbers are 75 whole blocks and match the stated length, so only the limit
                // can be the reason for refusing them.
                std::string many;
                for (int i = 0; i < 600; ++i)
                    many += "1 ";
                return many;
            }(),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        ASSERT_TRUE(GetPreferences()->SetString(kEncryptedPrefSection, "bad", text));
        EXPECT_EQ(GetEncryptedPref(cipher, "bad", "d"), "d");
    }
    // Extra white space and numbers past the count are tolerated.
    ASSERT_TRUE(GetPreferences()->SetString(kEncryptedPrefSection, "ok", " 7\t" + bytes + "\n"));
    EXPECT_EQ(GetEncryptedPref(cipher, "ok", "d"), "abcdefg");
}

TEST(PrefCipher, UnsavedSessionKeyLivesInMemoryOnly) {
    EXPECT_TRUE(SetUnsavedSessionKey(GetPrefCipher(), "temporary key"));
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), "temporary key");
    EXPECT_EQ(StoredText(kTempEncryptedPrefName), "<missing>");
    // An empty key clears the one held in memory, so nothing is left over for later tests.
    EXPECT_TRUE(SetUnsavedSessionKey(GetPrefCipher(), ""));
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), "");
}

VSM_TEST_CHILD(own_passphrase) {
    // A process whose preferences name another passphrase keys with it.
    GetPreferences()->SetString(kEncryptedPrefSection, kPrefCipherPassphraseName,
                                std::string("My Own Phrase"));
    CBlowfish* cipher = GetPrefCipher();
    // Removed as soon as the cipher has been made, before any of the returns below.
    GetPreferences()->DeleteValue(kEncryptedPrefSection, kPrefCipherPassphraseName);
    if (!cipher)
        return 2;
    // The contexts are compared through their output: equal keys give equal text. The exit code is
    // 0 for a match, 1 for a difference and 2 when there was no cipher.
    const CBlowfish own = KeyedWith("My Own Phrase");
    return vsm::prefcipher::EncryptPrefText(*cipher, "v") ==
                   vsm::prefcipher::EncryptPrefText(own, "v")
               ? 0
               : 1;
}

VSM_TEST_CHILD(bad_passphrase) {
    GetPreferences()->SetString(kEncryptedPrefSection, kPrefCipherPassphraseName,
                                std::string("not-a-key-text"));
    // Must give null. The second call below runs after the preference is gone and must succeed, so
    // a failure is not remembered.
    CBlowfish* first = GetPrefCipher();
    GetPreferences()->DeleteValue(kEncryptedPrefSection, kPrefCipherPassphraseName);
    // No cipher while the passphrase is unusable; the next call tries again.
    return first == nullptr && GetPrefCipher() != nullptr ? 0 : 1;
}

TEST(PrefCipher, PassphraseIsAPreference) {
    // The first child has ended before the second starts, as both set and delete the same
    // preference.
    EXPECT_EQ(vsm::test::ChildProcess::start("own_passphrase").wait(), 0);
    EXPECT_EQ(vsm::test::ChildProcess::start("bad_passphrase").wait(), 0);
}
