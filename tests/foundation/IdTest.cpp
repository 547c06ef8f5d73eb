/*
 * Pins down how CId and its public counterpart CVesmarId turn into text, hex and raw words and
 * back, how fresh ones are generated, and how they sort. The parsing cases are a table run through
 * both classes, with a captured log to check what a failure reports. Generation and seed cases
 * work on state shared by the whole process: the seeds held by CId and their copies in the
 * preferences under "IDs". A case that depends on seeds therefore sets them itself first, and the
 * seed case ends by deleting the stored values.
 */
#include "foundation/Id.h"
#include "foundation/Preferences.h"
#include "foundation/VesmarId.h"
#include "tests/support/ScopedTestLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// One row of the parsing table. The four words are compared after a successful parse; on failure
// the loop compares with the sentinel instead, so their zeros in failing rows mean nothing.
struct TextCase {
    const char* text;
    bool ok;
    uint32_t d1, d2, d3, d4;
    const char* logged; // message logged on failure
};

// Braced text has 38 characters, and its groups do not line up with the words. The second and
// third groups form the second word, the fourth group and the first four digits of the fifth form
// the third, and the last eight digits form the fourth: BCDE-F012 gives 0xBCDEF012, then 3456-789A
// gives 0x3456789A. A missing brace at 37 or 38 characters is reported as such, while 39
// characters with both braces are reported as a length. A hyphen inside the last field just ends
// it, so 0000-004 reads as 0.
const TextCase kTextCases[] = {
    {"{00000001-0000-0002-0000-000300000004}", true, 1, 2, 3, 4, nullptr},
    {"{0000000A-BCDE-F012-3456-789ABCDEF012}", true, 0xA, 0xBCDEF012, 0x3456789A, 0xBCDEF012,
     nullptr},
    {"{5afab4c2-ad81-11d2-8fdf-00104bd0f194}", true, 0x5AFAB4C2, 0xAD8111D2, 0x8FDF0010, 0x4BD0F194,
     nullptr},
    {"0", true, 0, 0, 0, 0, nullptr},
    // A field stops at its first character that is not hexadecimal.
    {"{000000zz-0000-0002-0000-000300000004}", true, 0, 2, 3, 4, nullptr},
    {"{0000001z-0000-0002-0000-000300000004}", true, 1, 2, 3, 4, nullptr},
    {"", false, 0, 0, 0, 0, "Invalid Length 0 - "},
    {"{", false, 0, 0, 0, 0, "Invalid Length 1 - {"},
    {"x", false, 0, 0, 0, 0, "Invalid Length 1 - x"},
    {"{00000001-0000-0002-0000-000300000004", false, 0, 0, 0, 0,
     "No curly braces  - {00000001-0000-0002-0000-000300000004"},
    {"00000001-0000-0002-0000-0003000000040}", false, 0, 0, 0, 0,
     "No curly braces  - 00000001-0000-0002-0000-0003000000040}"},
    {"{0001-0002}", false, 0, 0, 0, 0, "Invalid Length 11 - {0001-0002}"},
    {"{00000001-0000-0002-0000-0003000000045}", false, 0, 0, 0, 0,
     "Invalid Length 39 - {00000001-0000-0002-0000-0003000000045}"},
    {"{00000001x0000-0002-0000-000300000004}", false, 0, 0, 0, 0,
     "Invalid format - {00000001x0000-0002-0000-000300000004}"},
    {"{00000001-0000-0002-0000-00030000-004}", true, 1, 2, 3, 0, nullptr},
    {"{00000001-0000-0002x0000-000300000004}", false, 0, 0, 0, 0,
     "Invalid format - {00000001-0000-0002x0000-000300000004}"},
};

// A value no row parses to, and not null either, so an untouched identifier can be told from one
// that was cleared or partly written.
const CId kSentinel(0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD);

} // namespace

TEST(IdText, PrintsBracedLowerCase) {
    EXPECT_EQ(CId(1, 2, 3, 4).ToString(), "{00000001-0000-0002-0000-000300000004}");
    // Here the words differ in each half, which shows where the hyphens cut: 0xABCDEF01 prints as
    // abcd-ef01, while 0xDEADBEEF follows 6789 with no hyphen.
    EXPECT_EQ(CId(0xFFFFFFFF, 0xABCDEF01, 0x23456789, 0xDEADBEEF).ToString(),
              "{ffffffff-abcd-ef01-2345-6789deadbeef}");
    EXPECT_EQ(CId::NoId().ToString(), "{00000000-0000-0000-0000-000000000000}");
    // The public class returns a C string, so the characters have to be compared, not the
    // pointers.
    EXPECT_STREQ(CVesmarId(1, 2, 3, 4).ToString(), "{00000001-0000-0002-0000-000300000004}");
}

TEST(IdText, ParsesBothClassesAlikeAndLogsEachError) {
    // Lives across the whole loop and gathers the messages of all rows, which is why the checks
    // search the text rather than compare it.
    ScopedTestLog log;
    for (const auto& c : kTextCases) {
        SCOPED_TRACE(c.text);
        // Reset for each row, so a result cannot be left over from the row before.
        CId id = kSentinel;
        EXPECT_EQ(id.FromString(c.text), c.ok);
        CVesmarId publicId(0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD);
        EXPECT_EQ(publicId.FromString(c.text), c.ok);
        if (c.ok) {
            EXPECT_EQ(id, CId(c.d1, c.d2, c.d3, c.d4));
            EXPECT_EQ(publicId, CVesmarId(c.d1, c.d2, c.d3, c.d4));
        } else {
            EXPECT_EQ(id, kSentinel) << "a failed parse keeps the words";
            // Converted to CId because the sentinel is one; the public class must keep its words
            // on failure too.
            EXPECT_EQ(CId(publicId), kSentinel);
            const std::string text = log.Text();
            EXPECT_NE(text.find(std::string("CId::FromString, ") + c.logged), std::string::npos)
                << text;
            EXPECT_NE(text.find(std::string("CVesmarId::FromString, ") + c.logged),
                      std::string::npos);
        }
    }
    // The line also carries the source label in front of the function name.
    EXPECT_NE(log.Text().find("UTIL, CId::FromString, "), std::string::npos) << log.Text();
}

TEST(IdText, RoundTripsUpperAndLowerCase) {
    const CId id(0x0123ABCD, 0x4567EF01, 0x89ABCDEF, 0xFEDCBA98);
    std::string text = id.ToString();
    EXPECT_EQ(CId(text.c_str()), id);
    // Changes only the letters a to f; digits, hyphens and braces stay. The cast matters because
    // toupper is undefined for negative char values.
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(CId(text.c_str()), id);
}

TEST(IdText, HexFormRoundTripsAndRejectsOtherLengths) {
    ScopedTestLog log;
    const CId id(1, 2, 3, 4);
    // The same four words as 32 digits, without braces or hyphens.
    EXPECT_EQ(id.ToHexString(), "00000001000000020000000300000004");
    CId parsed = kSentinel;
    EXPECT_TRUE(parsed.FromHexString("00000001000000020000000300000004"));
    EXPECT_EQ(parsed, id);
    EXPECT_TRUE(parsed.FromHexString("FFFFFFFFabcdef0100000000DEADBEEF"));
    EXPECT_EQ(parsed, CId(0xFFFFFFFF, 0xABCDEF01, 0, 0xDEADBEEF));
    EXPECT_TRUE(parsed.FromHexString("0"));
    // The negation binds before the comparison, so this demands that !parsed is true: "0" is
    // accepted as the null identifier despite its length.
    EXPECT_FALSE(!parsed == false);

    // The "0" above left the value null, so the sentinel is put back before checking that three
    // refusals in a row leave it alone.
    parsed = kSentinel;
    // 31 digits, one short. The braced form below is refused as well: the two text forms are not
    // interchangeable.
    EXPECT_FALSE(parsed.FromHexString("0000000100000002000000030000000"));
    EXPECT_FALSE(parsed.FromHexString(""));
    EXPECT_FALSE(parsed.FromHexString("{00000001-0000-0002-0000-000300000004}"));
    EXPECT_EQ(parsed, kSentinel);
    const std::string text = log.Text();
    EXPECT_NE(text.find("CId::FromHexString, Invalid Length 31 - 0000000100000002000000030000000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CId::FromHexString, Invalid Length 0 - "), std::string::npos);
}

TEST(IdText, HexFieldsOtherThanPlainDigitsFollowTheFieldRule) {
    // Each field of eight characters is converted on its own, as strtoul in
    // base 16 would: leading spaces, a sign and "0x" are taken, a stray
    // character ends the field.
    const struct {
        // Exactly eight characters, so the assembled text keeps its 32. The last row counts tab,
        // newline, three spaces and "-1f"; 0x1F negated modulo 2^32 is 0xFFFFFFE1.
        const char* field;
        uint32_t value;
    } cases[] = {
        {"0000abCD", 0xABCD}, {"-0000001", 0xFFFFFFFF},   {" 000000f", 0xF},
        {"0x00001f", 0x1F},   {"+0000010", 0x10},         {"12zz5678", 0x12},
        {"zzzzzzzz", 0},      {"\t\n   -1f", 0xFFFFFFE1},
    };
    for (const auto& c : cases) {
        // The field under test sits second, between known neighbours. The 3 and 4 after it must
        // still come out right even when conversion stops early, as for "12zz5678", so each field
        // starts at its own offset.
        const std::string text = std::string("00000001") + c.field + "0000000300000004";
        CId parsed = kSentinel;
        ASSERT_TRUE(parsed.FromHexString(text.c_str())) << c.field;
        EXPECT_EQ(parsed, CId(1, c.value, 3, 4)) << c.field;
    }
}

// The casts choose the text or the data constructor; a bare nullptr would fit both.
TEST(IdConstruction, NullPointersGiveTheNullIdentifier) {
    EXPECT_TRUE(!CId(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(!CId(static_cast<const void*>(nullptr)));
    EXPECT_TRUE(!CVesmarId(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(!CVesmarId(static_cast<const void*>(nullptr)));
    // A constructor has no earlier value to keep, so text that fails to parse gives null here,
    // whereas FromString leaves the old words.
    EXPECT_TRUE(!CId("not an id"));
}

TEST(IdConstruction, DataPointerReadsTheWordsInMachineOrder) {
    const uint32_t words[4] = {0x11223344, 5, 6, 0x80000007};
    const CId id(static_cast<const void*>(words));
    EXPECT_EQ(id, CId(0x11223344, 5, 6, 0x80000007));
    // All 16 bytes match the source array, so no word is byte-swapped on the way in.
    EXPECT_EQ(std::memcmp(id.GetData(), words, 16), 0);
    const CVesmarId publicId(static_cast<const void*>(words));
    EXPECT_EQ(std::memcmp(publicId.GetData(), words, 16), 0);
    EXPECT_EQ(CId(publicId), id);
    EXPECT_EQ(static_cast<CVesmarId>(id), publicId);
}

TEST(IdConstruction, ToInt32IsTheLastWord) {
    EXPECT_EQ(CVesmarId(0, 0, 0, 7).ToInt32(), 7);
    // The word's bits are taken as signed, hence 0xFFFFFFFF becomes -1.
    EXPECT_EQ(CId(0, 0, 0, 0xFFFFFFFF).ToInt32(), -1);
}

// A generated identifier holds the two seeds, a time stamp and the low 32 bits of its own address.
// The three objects must be made one after another with no other generation between them, since
// the stamps are expected to be exactly one apart. The public class draws from the same sequence.
TEST(IdGeneration, TimeStampStrictlyIncreasesAheadOfTheClock) {
    CId::SetSeed(0x1234, 0x5678);
    const CId first;
    const CId second;
    const CVesmarId third;
    EXPECT_EQ(first.GetD1(), 0x1234u);
    EXPECT_EQ(first.GetD2(), 0x5678u);
    EXPECT_EQ(second.GetD3(), first.GetD3() + 1) << "more than one identifier a second";
    EXPECT_EQ(third.GetD3(), second.GetD3() + 1);
    EXPECT_EQ(third.GetD1(), 0x1234u) << "public identifiers carry the internal seeds";
    uint32_t last = third.GetD3();
    for (int i = 0; i < 100; ++i) {
        const CId next;
        // Asks only for an increase, so a step larger than one also passes.
        EXPECT_GT(next.GetD3(), last);
        last = next.GetD3();
    }
    // The address is that of the object constructed, so this must look at the original and not at
    // a copy.
    EXPECT_EQ(first.GetD4(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&first)));
    EXPECT_NE(first, second);
}

TEST(IdSeeds, SetSeedSavesAndSetupLoadsThem) {
    CId::SetSeed(0xFEDCBA98, 42);
    // The seed has its top bit set; the cast compares the 32 bits whatever sign the stored number
    // comes back with.
    EXPECT_EQ(static_cast<uint32_t>(GetPreferences()->GetLong("IDs", "seed1", 0)), 0xFEDCBA98u);
    EXPECT_EQ(GetPreferences()->GetLong("IDs", "seed2", 0), 42);

    // Written past CId, so 7 and 8 can reach GetSeed only through SetupFromPreferences.
    GetPreferences()->SetLong("IDs", "seed1", 7);
    GetPreferences()->SetLong("IDs", "seed2", 8);
    EXPECT_TRUE(CId::SetupFromPreferences());
    uint32_t seed1 = 0, seed2 = 0;
    CId::GetSeed(&seed1, &seed2);
    EXPECT_EQ(seed1, 7u);
    EXPECT_EQ(seed2, 8u);

    GetPreferences()->DeleteValue("IDs", "seed1");
    GetPreferences()->DeleteValue("IDs", "seed2");
    EXPECT_FALSE(CId::SetupFromPreferences());

    // The public class's seeds touch neither the generator nor the preferences.
    CVesmarId::SetSeed(99, 99);
    CId::GetSeed(&seed1, &seed2);
    // The 7 loaded earlier is gone: the failed setup left the seed at 0, and 99 did not replace
    // it.
    EXPECT_EQ(seed1, 0u);
    // Getting the default -1 back means the value is still absent, so neither the failed setup nor
    // the public SetSeed stored one.
    EXPECT_EQ(GetPreferences()->GetLong("IDs", "seed1", -1), -1);
}

TEST(IdOrder, ComparesWordsAsUnsignedNumbers) {
    struct Case {
        CId smaller, larger;
    };
    // The first and last rows show that an earlier word outweighs later ones. The middle rows
    // cross 0x7FFFFFFF to 0x80000000, where a signed comparison would reverse the order.
    const Case cases[] = {
        {CId(0, 0xFFFFFFFF, 0, 0), CId(1, 0, 0, 0)},
        {CId(1, 0, 0, 0), CId(0x80000000, 0, 0, 0)},
        {CId(5, 5, 5, 0x7FFFFFFF), CId(5, 5, 5, 0x80000000)},
        {CId(5, 5, 4, 0xFFFFFFFF), CId(5, 5, 5, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smaller.ToString() + " < " + c.larger.ToString());
        EXPECT_TRUE(c.smaller < c.larger);
        EXPECT_TRUE(c.larger > c.smaller);
        EXPECT_TRUE(c.smaller <= c.larger);
        EXPECT_FALSE(c.smaller >= c.larger);
        EXPECT_TRUE(c.smaller != c.larger);
        const CVesmarId a = c.smaller, b = c.larger;
        EXPECT_TRUE(a < b);
        EXPECT_FALSE(b <= a);
    }
    const CId same(3, 3, 3, 3);
    // An identifier must not be less than itself; std::map relies on this to recognise equal keys.
    EXPECT_FALSE(same < same);
    EXPECT_TRUE(same <= CId(3, 3, 3, 3));
    EXPECT_TRUE(same >= CId(3, 3, 3, 3));

    // Each value is the place its key should take. The keys are given out of order, and 0x90000000
    // would come first if words were compared as signed.
    std::map<CId, int> byId{
        {CId(2, 0, 0, 0), 2}, {CId(0x90000000, 0, 0, 0), 3}, {CId(1, 0, 0, 0), 1}};
    int expected = 1;
    for (const auto& [id, value] : byId)
        EXPECT_EQ(value, expected++);
}

TEST(VesmarIdText, CachesUntilTheValueChanges) {
    CVesmarId id(1, 2, 3, 4);
    const char* first = id.ToString();
    // Compares pointers: while the value is unchanged, a second call returns the same text buffer.
    EXPECT_EQ(id.ToString(), first);
    EXPECT_STREQ(id.ToString(), "{00000001-0000-0002-0000-000300000004}");
    // Each way of changing the value, assignment from either class and parsing, has to drop the
    // cached text, or the old identifier would still be printed.
    id = CVesmarId(5, 6, 7, 8);
    EXPECT_STREQ(id.ToString(), "{00000005-0000-0006-0000-000700000008}");
    id = CId(9, 9, 9, 9);
    EXPECT_STREQ(id.ToString(), "{00000009-0000-0009-0000-000900000009}");
    ASSERT_TRUE(id.FromString("0"));
    EXPECT_STREQ(id.ToString(), "{00000000-0000-0000-0000-000000000000}");
    const CVesmarId copy = id;
    EXPECT_STREQ(copy.ToString(), id.ToString());
}
