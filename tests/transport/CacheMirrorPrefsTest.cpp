/*
 * Checks how the list of cache mirrors is kept as one text in the preferences, and how a session
 * is matched to a mirror. Store writes raw text to the preferences, constructing CCacheMirrorPrefs
 * reads it, and StoredText shows what was written back. The functions in vsm::mirror work on a
 * shared instance instead, which keeps what it has read until ReleaseCacheMirrorPrefs drops it. A
 * test that changes the text after that instance has loaded must therefore release it first.
 */
#include "transport/CacheMirrorPrefs.h"
#include "foundation/Preferences.h"
#include "transport/ActiveCacheMirror.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string StoredText() {
    return GetPreferences()->GetString(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDatabaseKey,
                                       std::string());
}

class CacheMirrorPrefsTest : public ::testing::Test {
protected:
    void SetUp() override { Store(""); }
    void TearDown() override { ReleaseCacheMirrorPrefs(); }
    static void Store(const std::string& text, const std::string& defaultName = "") {
        GetPreferences()->SetString(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDatabaseKey,
                                    text);
        GetPreferences()->SetString(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDefaultKey,
                                    defaultName);
    }
};

// Each text is stored as its length, a comma and its characters: name, server, path, user name and
// an empty password. Then comes the number of sessions, here 1, and for each session its id and
// label in the same form: "3,122" is the id 122 and "13,Song : Take 1" a label of 13 characters.
const std::string kStudio = "{6,Studio,4,ftp1,5,/data,3,bob,0,,1,3,122,13,Song : Take 1}";

TEST_F(CacheMirrorPrefsTest, AnEmptyStoreHoldsOnlyWanSessionsAsTheDefault) {
    CCacheMirrorPrefs prefs(GetPreferences());
    ASSERT_EQ(prefs.Configs().size(), 1u);
    EXPECT_TRUE(prefs.Configs()[0]->IsWanSessions());
    EXPECT_EQ(prefs.GetDefaultConfig(), prefs.Configs()[0]);
    // The test never calls Save, yet the store now holds the new record and, below, its name as
    // the default.
    EXPECT_EQ(StoredText(), "{12,WAN Sessions,0,,0,,0,,0,,0}");
    EXPECT_EQ(StoredText().size(), 31u);
    EXPECT_EQ(GetPreferences()->GetString(CCacheMirrorPrefs::kSection,
                                          CCacheMirrorPrefs::kDefaultKey, std::string()),
              "WAN Sessions");
}

TEST_F(CacheMirrorPrefsTest, RecordsAreStoredByteForByteAndReadBack) {
    CCacheMirrorConfig studio;
    studio.SetName("Studio");
    studio.SetServer("ftp1");
    studio.SetPath("/data");
    studio.SetUserName("bob");
    studio.AddSession(122, "Song : Take 1");
    EXPECT_EQ(studio.Serialize(), kStudio);
    EXPECT_EQ(kStudio.size(), 59u);

    // Texts holding the characters of the stored form itself.
    CCacheMirrorConfig odd;
    // A reader that looked for commas or braces would break on these values. Only the stored
    // lengths say where a text ends.
    odd.SetName("a,b {c}");
    odd.SetServer("}{");
    odd.SetPath(" , ");
    odd.SetUserName("12,x");
    odd.SetPassword("p,{w} d");
    odd.AddSession(-7, "x : {y}, z");
    odd.AddSession(3, "");
    const std::string text = odd.Serialize();
    // The position is moved past the record that was read, which lets several records stand one
    // after another in a single text.
    size_t position = 0;
    const auto back = CCacheMirrorConfig::ReadCacheMirrorConfig(text, position);
    ASSERT_TRUE(back);
    EXPECT_EQ(position, text.size());
    EXPECT_EQ(back->Serialize(), text);
    EXPECT_EQ(back->GetPassword(), "p,{w} d");
    EXPECT_EQ(back->GetSessionLabel(-7), "x : {y}, z");
}

TEST_F(CacheMirrorPrefsTest, SessionsAreWrittenInOrderAndALaterDuplicateWins) {
    CCacheMirrorConfig config;
    config.SetName("M");
    config.AddSession(30, "c");
    config.AddSession(-2, "a");
    config.AddSession(7, "b");
    // The order is by number: -2, 7, 30. Sorted as text, "30" would come before "7".
    EXPECT_EQ(config.Serialize(), "{1,M,0,,0,,0,,0,,3,2,-2,1,a,1,7,1,b,2,30,1,c}");
    const std::string twice = "{1,M,0,,0,,0,,0,,2,1,5,5,first,1,5,6,second}";
    size_t position = 0;
    const auto read = CCacheMirrorConfig::ReadCacheMirrorConfig(twice, position);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetSessionLabel(5), "second");
    EXPECT_EQ(read->FindSession("second"), 5);
    // An unknown label gives 0, so 0 cannot be told from a session with that id.
    EXPECT_EQ(read->FindSession("nobody"), 0);
}

TEST_F(CacheMirrorPrefsTest, ACutRecordEndsTheReadingAndKeepsThoseBefore) {
    // Two whole records in front of each broken one. They must survive on their own, and the WAN
    // Sessions record that an empty store receives is not added.
    const std::string two = "{1,A,0,,0,,0,,0,,0}{1,B,0,,0,,0,,0,,0}";
    const struct Case {
        const char* name;
        std::string third;
    } cases[] = {
        {"text ends inside", "{1,C,0,,0,,0"},
        {"length past the end", "{900,C"},
        {"count past the end", "{1,C,0,,0,,0,,0,,99999999,1,1,1,x}"},
        {"number missing", "{1,C,x,,0,,0,,0,,0}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The default names the broken record, so it has nothing to refer to once that record is
        // dropped.
        Store(two + c.third, "C");
        CCacheMirrorPrefs prefs(GetPreferences());
        ASSERT_EQ(prefs.Configs().size(), 2u);
        EXPECT_EQ(prefs.Configs()[1]->GetName(), "B");
        // A default naming no record becomes "ask".
        EXPECT_EQ(prefs.DefaultName(), "");
        // Saving writes only what was read, so the broken tail disappears from the store.
        prefs.Save();
        EXPECT_EQ(StoredText(), two);
    }
}

TEST_F(CacheMirrorPrefsTest, NamesAreExactForLookupsAndFoldedForLists) {
    // "Studio" and "STUDIO" are two records to an exact lookup but one entry in a set that ignores
    // case. Both hold session 122.
    Store("{12,WAN Sessions,0,,0,,0,,0,,0}" + kStudio + "{6,STUDIO,0,,0,,0,,0,,1,3,122,1,x}",
          "Studio");
    CCacheMirrorPrefs prefs(GetPreferences());
    EXPECT_EQ(prefs.FindConfig("studio"), nullptr);
    // A name already in use is refused with null, and the list stays at three.
    EXPECT_EQ(prefs.AddConfig("Studio"), nullptr);
    EXPECT_EQ(prefs.Configs().size(), 3u);
    NoCaseSet names;
    prefs.GetConfigNames(names);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count("WAN Sessions"), 0u);
    // A session held twice belongs to the first holder in store order.
    EXPECT_EQ(prefs.FindConfigForSession(122)->GetName(), "Studio");
    EXPECT_EQ(prefs.GetDefaultConfig()->GetName(), "Studio");
}

TEST_F(CacheMirrorPrefsTest, AJoinTakesTheDefaultOrAsksAndAssignsTheSession) {
    Store("{12,WAN Sessions,0,,0,,0,,0,,0}" + kStudio, "Studio");
    // No callback is needed, since the default settles the choice. The session is also given to
    // the chosen mirror, labelled with the two names joined by " : ".
    const auto chosen = vsm::mirror::ChooseForJoin(9, "Song", "Mix 2", nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->GetName(), "Studio");
    EXPECT_TRUE(vsm::mirror::IsMirrored(chosen));
    EXPECT_EQ(vsm::mirror::LookUpSessionConfig(9)->GetSessionLabel(9), "Song : Mix 2");

    // No default: the user is asked; the dialog assigns and saves.
    Store("{12,WAN Sessions,0,,0,,0,,0,,0}" + kStudio, "");
    // The shared instance still holds the records read for the first join. Without the release,
    // the changed default would not be seen.
    ReleaseCacheMirrorPrefs();
    int asked = 0;
    // The callback returns nothing: ChooseForJoin finds the answer by looking at the preferences
    // again after it. WAN Sessions is a valid answer that means no mirror, so the result is set
    // but not mirrored.
    const auto answered = vsm::mirror::ChooseForJoin(10, "Song", "Mix 3", [&] {
        ++asked;
        auto prefs = GetCacheMirrorPrefs();
        prefs->FindConfig("WAN Sessions")->AddSession(10, "Song : Mix 3");
        prefs->SetDefaultConfig("WAN Sessions");
        prefs->Save();
    });
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(vsm::mirror::IsMirrored(answered));

    // The active mirror outlives a reload of the store.
    SetActiveCacheMirror(vsm::mirror::LookUpSessionConfig(122));
    ReleaseCacheMirrorPrefs();
    ASSERT_TRUE(GetActiveCacheMirror());
    EXPECT_EQ(GetActiveCacheMirror()->GetServer(), "ftp1");
    SetActiveCacheMirror(nullptr);
}

} // namespace
