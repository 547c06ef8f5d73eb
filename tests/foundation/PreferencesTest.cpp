#include "foundation/Preferences.h"
#include "foundation/WinPreferences.h"
#include "platform/Registry.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr const char* kLibraryRoot = "Software\\Vesmar Network\\VesmarControl\\2.7\\";
constexpr const char* kControlRoot = "Software\\Vesmar Network\\VesmarDelivery\\1.2\\";

class PreferencesTest : public ::testing::Test {
protected:
    vsm::test::TempFolder folder;
    std::string database = folder.file("registry.db");
    CWinPreferences preferences{database, kLibraryRoot};
};

} // namespace

TEST(Preferences, RootDependsOnTheBuild) {
#ifdef VSM_CONTROL_BUILD
    EXPECT_STREQ(PreferencesRoot(), kControlRoot);
#else
    EXPECT_STREQ(PreferencesRoot(), kLibraryRoot);
#endif
    ASSERT_NE(GetPreferences(), nullptr);
    EXPECT_EQ(GetPreferences(), GetPreferences());
}

TEST_F(PreferencesTest, ReadingAMissingValueGivesTheDefaultAndCreatesTheSection) {
    vsm::platform::Registry registry(database);
    EXPECT_FALSE(registry.keyExists(std::string(kLibraryRoot) + "Logging"));
    EXPECT_EQ(preferences.GetLong("Logging", "Logging Level", 5), 5);
    EXPECT_TRUE(registry.keyExists(std::string(kLibraryRoot) + "Logging"));
    EXPECT_EQ(preferences.GetString("Logging", "absent", "fallback"), "fallback");
}

TEST_F(PreferencesTest, StoredBytesFollowTheRegistryRules) {
    // A text is stored with its NUL: "12" is three bytes, read as a long they
    // fill the low bytes (0x00003231); a longer text gives the default.
    ASSERT_TRUE(preferences.SetString("S", "short", "12"));
    EXPECT_EQ(preferences.GetLong("S", "short", 7), 0x00003231);
    ASSERT_TRUE(preferences.SetString("S", "long", "1234"));
    EXPECT_EQ(preferences.GetLong("S", "long", 7), 7);

    // A long is four little-endian bytes; read as text it runs to the first NUL.
    ASSERT_TRUE(preferences.SetLong("S", "number", 0x00434241));
    EXPECT_EQ(preferences.GetString("S", "number", "d"), "ABC");
    EXPECT_EQ(preferences.GetLong("S", "number", 0), 0x00434241);
    ASSERT_TRUE(preferences.SetLong("S", "negative", -2));
    EXPECT_EQ(preferences.GetLong("S", "negative", 0), -2);

    // An empty text is a one-byte value holding the NUL, not a missing value.
    ASSERT_TRUE(preferences.SetString("S", "empty", ""));
    EXPECT_EQ(preferences.GetString("S", "empty", "default"), "");
    vsm::platform::Registry registry(database);
    auto raw = registry.getValue(std::string(kLibraryRoot) + "S", "empty");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->bytes, std::vector<uint8_t>{0});
}

TEST_F(PreferencesTest, IndexedTextsAreNamedByTheDecimalIndex) {
    ASSERT_TRUE(preferences.SetIndexedString("Param", 0, "zero"));
    ASSERT_TRUE(preferences.SetIndexedString("Param", -1, "minus one"));
    EXPECT_EQ(preferences.GetString("Param", "0", ""), "zero");
    EXPECT_EQ(preferences.GetString("Param", "-1", ""), "minus one");
    EXPECT_EQ(preferences.GetIndexedString("Param", -1, ""), "minus one");
    EXPECT_EQ(preferences.GetIndexedString("Param", 5, "none"), "none");
}

TEST_F(PreferencesTest, DeleteValueNeverCreatesASection) {
    EXPECT_FALSE(preferences.DeleteValue("Nowhere", "x"));
    vsm::platform::Registry registry(database);
    EXPECT_FALSE(registry.keyExists(std::string(kLibraryRoot) + "Nowhere"));

    ASSERT_TRUE(preferences.SetString("Here", "x", "1"));
    EXPECT_TRUE(preferences.DeleteValue("Here", "x"));
    EXPECT_EQ(preferences.GetString("Here", "x", "gone"), "gone");
}

TEST_F(PreferencesTest, ReservedOperationAnswersTenAndTouchesNothing) {
    CPreferences& store = preferences;
    EXPECT_EQ(store.Reserved("Logging", "Logging Level"), 10);
    vsm::platform::Registry registry(database);
    EXPECT_FALSE(registry.keyExists(std::string(kLibraryRoot) + "Logging"));
}

TEST_F(PreferencesTest, EachRootKeepsItsOwnValues) {
    CWinPreferences control(database, kControlRoot);
    ASSERT_TRUE(preferences.SetLong("Logging", "Logging Level", 3));
    ASSERT_TRUE(control.SetLong("Logging", "Logging Level", 1));
    EXPECT_EQ(preferences.GetLong("Logging", "Logging Level", 5), 3);
    EXPECT_EQ(control.GetLong("Logging", "Logging Level", 5), 1);
}

VSM_TEST_CHILD(preferences_writer) {
    CPreferences* preferences = GetPreferences();
    if (!preferences)
        return 2;
    return preferences->SetString("Shared", args.at(0), args.at(1)) ? 0 : 1;
}

TEST(Preferences, AValueWrittenByOneProcessIsReadByAnotherAtOnce) {
    CPreferences* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->GetString("Shared", "greeting", "none"), "none");
    for (const char* text : {"hello", "again"}) {
        auto child = vsm::test::ChildProcess::start("preferences_writer", {"greeting", text});
        ASSERT_EQ(child.wait(), 0);
        EXPECT_EQ(preferences->GetString("Shared", "greeting", "none"), text);
    }
}
