// Recent sessions and favourites: the stored text, the value names by user,
// the letters' flags and the lists' order and limits.
#include "control/sessions/SessionPrefs.h"
#include "foundation/Preferences.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The preference store's face, in memory.
class MemoryPreferences : public CPreferences {
public:
    // Section and key are joined with "/" to form the map key. Texts and numbers live in separate
    // maps, so one kind is not found by asking for the other.
    std::string GetString(const std::string& s, const std::string& k,
                          const std::string& d) override {
        auto found = texts.find(s + "/" + k);
        return found == texts.end() ? d : found->second;
    }
    int32_t GetLong(const std::string& s, const std::string& k, int32_t d) override {
        auto found = longs.find(s + "/" + k);
        return found == longs.end() ? d : found->second;
    }
    std::string GetString(const std::string& s, const std::string& k, const char* d) override {
        // The explicit std::string picks the overload above; passing d as it is would make this
        // method call itself without end.
        return GetString(s, k, std::string(d));
    }
    std::string GetIndexedString(const std::string& s, int16_t i, const std::string& d) override {
        // The index becomes decimal text with its sign, so 5 and -5 are different values.
        return GetString(s, std::to_string(i), d);
    }
    bool SetString(const std::string& s, const std::string& k, const std::string& v) override {
        texts[s + "/" + k] = v;
        return true;
    }
    bool SetLong(const std::string& s, const std::string& k, int32_t v) override {
        longs[s + "/" + k] = v;
        return true;
    }
    bool SetString(const std::string& s, const std::string& k, const char* v) override {
        return SetString(s, k, std::string(v));
    }
    bool SetIndexedString(const std::string& s, int16_t i, const std::string& v) override {
        return SetString(s, std::to_string(i), v);
    }
    bool DeleteValue(const std::string&, const std::string&) override { return false; }
    int32_t Reserved(const std::string&, const std::string&) override { return 10; }

    std::string Stored(int16_t index) { return GetIndexedString("Sessions2", index, "<none>"); }

    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> longs;
};

CSessionPrefsEntry Session(const std::string& name, int32_t id, bool writable = true,
                           bool empty = false, bool encrypted = false) {
    return {2, name, id, 0, writable, empty, encrypted};
}

CSessionPrefsEntry Folder(const std::string& name, int32_t id, bool isPublic) {
    // The public flag takes the place that Session gives to writable, and Format turns it into 'F'
    // or 'f'.
    return {1, name, id, 0, isPublic, false, false};
}

// The length before the name lets it hold commas and braces: "Mix, {1}" is 8 characters long. A
// capital does not always mean writable: 'S' and 'E' are writable, but 'X' is a read-only,
// encrypted session that is empty, and 'x' the same one not empty. An entry of another kind, such
// as 7, writes nothing.
TEST(SessionPrefs, WritesEachEntryWithItsLetterAndLength) {
    const struct {
        CSessionPrefsEntry entry;
        const char* text;
    } cases[] = {
        {Session("Mix, {1}", 12), "{S,8,Mix, {1},12,0}"},
        {Session("E", 1, true, true), "{E,1,E,1,0}"},
        {Session("X", 2, false, true, true), "{X,1,X,2,0}"},
        {Session("e", 3, false, true, false), "{e,1,e,3,0}"},
        {Session("x", 4, false, false, true), "{x,1,x,4,0}"},
        {Session("s", 5, false, false, false), "{s,1,s,5,0}"},
        {Folder("Band", 9, true), "{F,4,Band,9,0}"},
        {Folder("Band", 9, false), "{f,4,Band,9,0}"},
        {{7, "odd", 1, 0, true, false, false}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSessionPrefs::Format({&c.entry}), c.text);
}

TEST(SessionPrefs, ReadsBackWhatTheLettersKeep) {
    const CSessionPrefsEntry written[] = {Session("Mix, {1}", 12, true, false, true),
                                          Session("Locked", 13, false, true, true),
                                          Folder("Band }{,", -4, true)};
    // Format takes pointers, so the entries must outlive the call; here the array does.
    const std::string stored = CSessionPrefs::Format({&written[0], &written[1], &written[2]});
    const std::vector<CSessionPrefsEntry> entries = CSessionPrefs::Parse(stored);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Mix, {1}");
    EXPECT_EQ(entries[0].id, 12);
    // A writable session's encrypted flag and an 'X' entry's empty flag are
    // not kept.
    EXPECT_FALSE(entries[0].encrypted);
    EXPECT_TRUE(entries[0].writable);
    EXPECT_FALSE(entries[1].empty);
    EXPECT_TRUE(entries[1].encrypted);
    EXPECT_FALSE(entries[1].writable);
    EXPECT_EQ(entries[2].kind, 1);
    // The name comes back whole because its 8 characters are counted, not searched for a closing
    // brace.
    EXPECT_EQ(entries[2].name, "Band }{,");
    EXPECT_EQ(entries[2].id, -4);
}

// Reading stops at the first fault. The unknown letter 'Q' ends the first case with one entry, and
// the sound entry after it is lost. Where a fault comes after a good letter, the entry stays and
// its unread id is 0.
TEST(SessionPrefs, ParsingKeepsWhatCameBeforeAFault) {
    const struct {
        const char* text;
        size_t count;
        int32_t lastId;
    } cases[] = {
        {"{S,1,a,1,0}{Q,1,b,2,0}{S,1,c,3,0}", 1, 1},
        // Numbers take their base from their prefix.
        {"{S,1,a,010,0x10}", 1, 8},
        // A name longer than what remains fails the read; the entry whose
        // letter was read is still kept.
        {"{S,1,a,1,0}{S,99,b,2,0}", 2, 0},
        {"{S,1,a,1,0}{S,x,b,2,0}", 2, 0},
        {"{S,3,abc", 1, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<CSessionPrefsEntry> entries = CSessionPrefs::Parse(c.text);
        ASSERT_EQ(entries.size(), c.count);
        // The empty text gives no entries, and back() on an empty vector is undefined.
        if (c.count) {
            EXPECT_EQ(entries.back().id, c.lastId);
        }
    }
    EXPECT_EQ(CSessionPrefs::Parse("{S,1,a,010,0x10}").front().id2, 16);
}

// The index is the remainder after division by 32768 with the sign kept: 32773 gives 5, 65536
// gives 0 and -5 stays -5.
TEST(SessionPrefs, UsersShareValuesByTheirIdModulo32768) {
    EXPECT_EQ(CSessionPrefs::RecentIndex(5), 5);
    EXPECT_EQ(CSessionPrefs::RecentIndex(32773), 5);
    EXPECT_EQ(CSessionPrefs::RecentIndex(-5), -5);
    EXPECT_EQ(CSessionPrefs::RecentIndex(0), 0);
    EXPECT_EQ(CSessionPrefs::RecentIndex(65536), 0);

    MemoryPreferences store;
    {
        // The block ends this object's life before the store is read, so the check does not depend
        // on whether the lists are written by the calls or at destruction.
        CSessionPrefs five(5, &store);
        five.AddRecentSession(Session("Mix", 12), false);
        five.AddFavorite(Folder("Band", 3, true), false);
    }
    // Recent sessions lie under the index itself and favourites under its negative. For index 0
    // the two are the same number, which is why user 0 has one value for both.
    EXPECT_EQ(store.Stored(5), "{S,3,Mix,12,0}");
    EXPECT_EQ(store.Stored(-5), "{F,4,Band,3,0}");
    CSessionPrefs other(32773, &store);
    ASSERT_EQ(other.GetFavoriteCount(), 1);
    EXPECT_EQ(other.GetRecentSession(1)->name, "Mix");

    // User 0 keeps both lists under one value: the favourites, written last,
    // win.
    {
        CSessionPrefs zero(0, &store);
        zero.AddRecentSession(Session("Mix", 12), false);
        zero.AddFavorite(Folder("Band", 3, true), false);
    }
    EXPECT_EQ(store.Stored(0), "{F,4,Band,3,0}");
}

TEST(SessionPrefs, RecentSessionsMoveToTheFrontUpToTheirCap) {
    MemoryPreferences store;
    CSessionPrefs prefs(1, &store);
    for (int32_t id = 1; id <= 12; ++id)
        prefs.AddRecentSession(Session("S" + std::to_string(id), id), false);
    // The count is held to the limit of 10, though all 12 sessions are kept and stored, as the
    // size check below shows.
    EXPECT_EQ(prefs.GetRecentSessionCount(), 10);
    EXPECT_EQ(prefs.GetRecentSessionId(1), 12);
    // Id 3 is known, so its entry moves to the front with the new name and the list stays at 12.
    prefs.AddRecentSession(Session("S3 again", 3), true);
    EXPECT_EQ(prefs.GetRecentSession(1)->name, "S3 again");
    EXPECT_EQ(prefs.GetRecentSession(13), nullptr);
    // The store is read while prefs is still alive, so the list must have been written by now; the
    // call above passes true, the earlier ones false.
    EXPECT_EQ(CSessionPrefs::Parse(store.Stored(1)).size(), 12u);
    EXPECT_EQ(store.longs["General/num recent sessions"], 10);

    // The list holds at most 99 entries. With 12 present, ids 13 to 99 fill it and 100 to 120 are
    // turned away, so the newest is 99.
    for (int32_t id = 13; id <= 120; ++id)
        prefs.AddRecentSession(Session("S", id), false);
    EXPECT_NE(prefs.GetRecentSession(99), nullptr);
    EXPECT_EQ(prefs.GetRecentSession(100), nullptr);
    const int32_t newest = prefs.GetRecentSessionId(1);
    // Full: a new id is not added; a known one still moves to the front.
    prefs.AddRecentSession(Session("new", 500), false);
    EXPECT_EQ(prefs.GetRecentSessionId(1), newest);
    // Position 99 is the oldest entry, here id 1. It can be reached although the count stops at
    // 10.
    const int32_t last = prefs.GetRecentSessionId(99);
    prefs.AddRecentSession(Session("moved", last), false);
    EXPECT_EQ(prefs.GetRecentSessionId(1), last);

    // A limit of 100 is refused and the old one stays, whereas 0 is accepted and makes the count
    // 0.
    prefs.SetRecentSessionLimit(100, false);
    EXPECT_EQ(prefs.GetRecentSessionLimit(), 10);
    prefs.SetRecentSessionLimit(0, false);
    EXPECT_EQ(prefs.GetRecentSessionCount(), 0);
}

// Favourites are added at the end, and an entry is known by its kind and id together. Folder 1
// added again leaves its first place and goes last, while session 1 stays, being of another kind.
TEST(SessionPrefs, FavouritesKeepTheirOrder) {
    MemoryPreferences store;
    CSessionPrefs prefs(2, &store);
    prefs.AddFavorite(Folder("A", 1, true), false);
    prefs.AddFavorite(Session("B", 1), false);
    prefs.AddFavorite(Folder("C", 2, false), false);
    prefs.AddFavorite(Folder("A again", 1, true), true);
    std::vector<std::string> names;
    prefs.GetFavoriteNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "A again"}));
    names.clear();
    prefs.GetProjectFavoriteNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "A again"}));
    // This position counts folders alone: "A again" is second here but third in the whole list.
    EXPECT_EQ(prefs.GetProjectFavorite(2)->name, "A again");
    EXPECT_EQ(prefs.GetProjectFavorite(3), nullptr);
    // The argument is a folder's id, not a position.
    EXPECT_EQ(prefs.FindFavoriteFolder(2)->name, "C");

    // This position counts the whole list of B, C and "A again", so C goes.
    prefs.RemoveFavoriteAt(2, true);
    EXPECT_EQ(store.Stored(-2), "{S,1,B,1,0}{F,7,A again,1,0}");
    // Removing by kind 2 and id 1 takes session B and leaves the folder that has the same id.
    prefs.RemoveFavorite(2, 1, false);
    EXPECT_EQ(prefs.GetFavoriteCount(), 1);
    EXPECT_EQ(prefs.GetFavorite(1)->name, "A again");
}

} // namespace
