/*
 * Tests a block of twelve numbers that loads itself from the preferences when constructed and
 * writes itself back when destroyed. The inner scopes matter for that reason: the stored text can
 * be checked only after the closing brace. The text is a version number, 2, then four integers,
 * four floats and four more integers, separated by commas. Each test uses block numbers of its
 * own, so none sees another's values.
 */
#include "persistence/PrefParamBlock.h"

#include "foundation/Preferences.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

namespace {

std::string Stored(int16_t block) {
    return GetPreferences()->GetIndexedString("Param", block, "<missing>");
}

void Store(int16_t block, const std::string& text) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(GetPreferences()->SetIndexedString("Param", block, text));
}

void ExpectAllZero(const StPrefParamBlock& block) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block.m_firstIntegers[i], 0);
        EXPECT_EQ(block.m_floats[i], 0.0f);
        EXPECT_EQ(block.m_secondIntegers[i], 0);
    }
}

// Decimal commas and digit grouping, as some user locales have.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits. Under this locale a stream would write 12345 as 12.345 and 1.25 as
    // 1,25, which would break a text that is split at commas.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(PrefParamBlock, NeverStoredReadsZeroAndIsWrittenOnDestruction) {
    {
        StPrefParamBlock block(2001);
        EXPECT_EQ(block.m_blockNumber, 2001);
        ExpectAllZero(block);
    }
    // Written although no field was changed.
    EXPECT_EQ(Stored(2001), "2,0,0,0,0,0,0,0,0,0,0,0,0");
}

TEST(PrefParamBlock, FieldsRoundTripInTheStoredTextForm) {
    {
        StPrefParamBlock block(2003);
        block.m_floats[0] = 30;
        block.m_floats[1] = 30;
        block.m_floats[2] = 1.2f;
        block.m_floats[3] = 6.5f;
    }
    EXPECT_EQ(Stored(2003), "2,0,0,0,0,30,30,1.2,6.5,0,0,0,0");
    {
        StPrefParamBlock block(2003);
        EXPECT_FLOAT_EQ(block.m_floats[2], 1.2f);
        block.m_firstIntegers[0] = -5;
        block.m_floats[0] = 75.01f;
        block.m_secondIntegers[3] = 7;
    }
    StPrefParamBlock again(2003);
    EXPECT_EQ(again.m_firstIntegers[0], -5);
    EXPECT_FLOAT_EQ(again.m_floats[0], 75.01f);
    EXPECT_FLOAT_EQ(again.m_floats[3], 6.5f);
    EXPECT_EQ(again.m_secondIntegers[3], 7);
}

TEST(PrefParamBlock, OtherVersionsAndShortTexts) {
    // None of the values of another version are taken over, and destruction then replaces the text
    // with zeros in version 2.
    Store(2004, "3,1,2,3,4,5,6,7,8,9,10,11,12");
    {
        StPrefParamBlock block(2004);
        ExpectAllZero(block);
    }
    EXPECT_EQ(Stored(2004), "2,0,0,0,0,0,0,0,0,0,0,0,0");

    // Five values follow the version: four integers and the first float. The fields after them
    // stay zero.
    Store(2005, "2,1,2,3,4,5.5");
    {
        StPrefParamBlock block(2005);
        EXPECT_EQ(block.m_firstIntegers[3], 4);
        EXPECT_FLOAT_EQ(block.m_floats[0], 5.5f);
        EXPECT_EQ(block.m_floats[1], 0.0f);
        EXPECT_EQ(block.m_secondIntegers[0], 0);
    }
    // A value that cannot be read stops the reading there.
    Store(2006, "2,1,x,3,4,1,1,1,1,1,1,1,1");
    StPrefParamBlock block(2006);
    EXPECT_EQ(block.m_firstIntegers[0], 1);
    EXPECT_EQ(block.m_firstIntegers[1], 0);
    // The 3 behind the bad value could be read, but is not reached.
    EXPECT_EQ(block.m_firstIntegers[2], 0);
    EXPECT_EQ(block.m_secondIntegers[3], 0);
}

TEST(PrefParamBlock, TextFormIgnoresTheUsersLocale) {
    // The locale object owns the facet and deletes it.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    {
        StPrefParamBlock block(2007);
        block.m_floats[0] = 1.25f;
        block.m_firstIntegers[0] = 12345;
    }
    EXPECT_EQ(Stored(2007), "2,12345,0,0,0,1.25,0,0,0,0,0,0,0");
    {
        StPrefParamBlock block(2007);
        EXPECT_FLOAT_EQ(block.m_floats[0], 1.25f);
        EXPECT_EQ(block.m_firstIntegers[0], 12345);
    }
    // The global locale belongs to the whole process, so it is put back for the tests that follow.
    std::locale::global(previous);
}
