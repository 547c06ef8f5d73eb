/*
 * Checks the small value types that carry names, paths, rates and locations, together with the
 * fixed-size text storage and the memory buffer used with them. Each test builds its own objects,
 * so no state passes from one test to another and their order does not matter. Texts obtained from
 * the Copy getters belong to the caller and go through TakeText, which releases them after taking
 * a string. Several tests push 300-character texts through a type to pin down the 255 bytes it
 * keeps, and others fix what assignment, equality and serialisation include.
 */
#include "foundation/FixedText.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/UserList.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmFileLocator.h"
#include "foundation/VsmLocation.h"
#include "foundation/VsmTimeSignature.h"
#include "foundation/VsmUserInfo.h"
#include "tests/foundation/TakenText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The capacity counts the terminating zero, so 8 leaves room for seven bytes of text. A cut that
// would land inside a character moves back to its start: "12345" plus the three-byte euro would
// keep two of its bytes at seven, so only "12345" stays. Bytes that form no valid UTF-8 are cut at
// the plain limit, as the last two cases show with five bytes kept at capacity 6.
TEST(FixedText, CutsToCapacityWithoutSplittingUtf8) {
    struct Case {
        std::string text;
        size_t capacity;
        std::string stored;
        bool whole;
    };
    const std::string umlaut = "\xC3\xBC";                // two bytes
    const std::string euro = "\xE2\x82\xAC";              // three bytes
    const std::string latin1 = "abc\xFC\xFC\xFC\xFC\xFC"; // not UTF-8
    const Case cases[] = {
        {"", 8, "", true},
        {"1234567", 8, "1234567", true},
        {"12345678", 8, "1234567", false},
        {"123456" + umlaut, 8, "123456", false},
        {"12345" + umlaut, 8, "12345" + umlaut, true},
        {"1234" + euro + "x", 8, "1234" + euro, false},
        {"12345" + euro, 8, "12345", false},
        {latin1, 6, "abc\xFC\xFC", false},
        {"\x80\x80\x80\x80\x80\x80\x80\x80", 6, "\x80\x80\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char field[16];
        // The fill leaves no zero byte in the field, so the string comparison below holds only if
        // Store writes the terminator itself.
        std::memset(field, 'Z', sizeof field);
        EXPECT_EQ(vsm::fixedtext::Store(field, c.capacity, c.text.c_str()), c.whole);
        EXPECT_EQ(std::string(field), c.stored);
    }
    // A null text counts as an empty one that fits whole, and it must replace the old content.
    char field[4] = "abc";
    EXPECT_TRUE(vsm::fixedtext::Store(field, sizeof field, nullptr));
    EXPECT_STREQ(field, "");
}

// Unlike Store, StoreWhole never keeps a shortened text: on refusal it returns false and leaves
// the field empty, so a caller that ignores the result does not pick up a truncated value.
TEST(FixedText, TheRefusingFormStoresWholeTextsOnly) {
    const struct {
        std::string text;
        bool whole;
    } cases[] = {
        {"", true},
        {"/tmp/a", true},
        {"1234567", true},
        {"12345678", false},               // no room for the end
        {std::string("ab\0cd", 5), false}, // the end would come early
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char field[8];
        std::memset(field, 'Z', sizeof field);
        EXPECT_EQ(vsm::fixedtext::StoreWhole(field, sizeof field, c.text), c.whole);
        EXPECT_EQ(std::string(field), c.whole ? c.text : "");
    }
}

TEST(FileLocator, StoresClearsAndCutsPaths) {
    CVsmFileLocator locator("/home/ann/song.wav");
    EXPECT_STREQ(locator.GetPath(), "/home/ann/song.wav");
    EXPECT_EQ(TakeText(locator.GetPathCopy()), "/home/ann/song.wav");
    EXPECT_FALSE(locator.IsCut());

    EXPECT_TRUE(locator.SetPath(nullptr));
    EXPECT_TRUE(locator.IsEmpty());
    EXPECT_TRUE(locator.SetPath("x"));
    EXPECT_TRUE(locator.SetPath(""));
    EXPECT_EQ(TakeText(locator.GetPathCopy()), "");

    // The path is 300 characters long, the slash and 299 letters; the first 255 are kept. SetPath
    // still returns true, so only IsCut tells that something was lost.
    const std::string longPath = "/" + std::string(299, 'p');
    EXPECT_TRUE(locator.SetPath(longPath.c_str()));
    EXPECT_EQ(TakeText(locator.GetPathCopy()), longPath.substr(0, 255));
    EXPECT_TRUE(locator.IsCut()) << "a cut path must not be taken for the whole";

    // The cut mark travels with the path through copying and assignment, and assigning an empty
    // locator clears it again.
    const CVsmFileLocator copy(locator);
    EXPECT_STREQ(copy.GetPath(), locator.GetPath());
    EXPECT_TRUE(copy.IsCut());
    CVsmFileLocator assigned("/short");
    assigned = copy;
    EXPECT_TRUE(assigned.IsCut());
    assigned = CVsmFileLocator();
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_FALSE(assigned.IsCut());
    const auto& assignedItself = assigned; // assignment to itself
    assigned = assignedItself;
    EXPECT_TRUE(CVsmFileLocator(CVsmFileLocator()).IsEmpty());
}

TEST(EditRate, ComparesStoredNumbersAndUnits) {
    using Units = CVsmEditRate::EditRateUnitsType;
    struct Case {
        CVsmEditRate a, b;
        bool equal;
    };
    // Equality compares numerator, denominator and units as stored, without reducing: 1/2 and 2/4
    // differ. A whole number n is stored as n/1, so 25 equals {25, 1}. The default value is 0/0,
    // which is not the uninitialized rate 0/1.
    const Case cases[] = {
        {CVsmEditRate(), CVsmEditRate(CVsmEditRate::UninitializedEditRate(), Units(0)), false},
        {CVsmEditRate({1, 2}, Units(0)), CVsmEditRate({2, 4}, Units(0)), false},
        {CVsmEditRate({1, 2}, Units(0)), CVsmEditRate({1, 2}, Units(3)), false},
        {CVsmEditRate(25, Units(1)), CVsmEditRate({25, 1}, Units(1)), true},
        {CVsmEditRate(), CVsmEditRate({0, 0}, Units(0)), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal);

    CVsmEditRate rate(-1, Units(7));
    EXPECT_TRUE(rate.IsSameAsContainer()) << "units play no part";
    EXPECT_FALSE(rate.IsUninitialized());
    // Setting the value leaves the units alone, so they are still 7 afterwards.
    rate.SetValue(CVsmEditRate::UninitializedEditRate());
    EXPECT_TRUE(rate.IsUninitialized());
    EXPECT_EQ(rate.GetUnits(), Units(7));
    const auto& rateItself = rate; // assignment to itself
    rate = rateItself;
    EXPECT_EQ(rate.GetValue(), (CRationalNumber{0, 1}));
    EXPECT_EQ(CVsmEditRate::SameAsContainerEditRate(), (CRationalNumber{-1, 1}));
}

TEST(TimeSignature, FieldsInOrderAndEquality) {
    // Four different values make any swap between the fields show up in the getters.
    CVsmTimeSignature signature(6, 3, 24, 8);
    EXPECT_EQ(signature.GetNumerator(), 6);
    EXPECT_EQ(signature.GetDenominator(), 3);
    EXPECT_EQ(signature.GetClocks(), 24);
    EXPECT_EQ(signature.Get32Notes(), 8);
    const auto& signatureItself = signature; // assignment to itself
    signature = signatureItself;
    EXPECT_EQ(signature, CVsmTimeSignature(6, 3, 24, 8));
    signature.Set32Notes(9);
    EXPECT_FALSE(signature == CVsmTimeSignature(6, 3, 24, 8));
    EXPECT_EQ(CVsmTimeSignature(), CVsmTimeSignature(0, 0, 0, 0));
}

TEST(Location, DefaultsStudioBitAndEquality) {
    CVsmLocation a;
    const CVsmLocation b;
    EXPECT_EQ(a.GetCommunityId(), -1);
    EXPECT_EQ(a.GetRoomId(), -1);
    EXPECT_EQ(TakeText(a.GetRoomNameCopy()), "");
    EXPECT_TRUE(a == b);

    // With an int32_t the last argument is the attribute word itself; with a bool it sets the
    // studio state, which is bit 0 of that word. Here false gives 2 and true gives 3.
    CVsmLocation flags("obsolete", 1, "Demo", 7, int32_t{3});
    EXPECT_TRUE(flags.IsStudio());
    flags.Set("obsolete", 1, "Demo", 7, false);
    EXPECT_EQ(flags.GetRoomAttributes(), 2);
    EXPECT_FALSE(flags.IsStudio());
    flags.Set("obsolete", 1, "Demo", 7, true);
    EXPECT_EQ(flags.GetRoomAttributes(), 3);

    CVsmLocation other = flags;
    EXPECT_TRUE(other == flags);
    // Both words, 3 and 7, have the studio bit set, so equality has to compare the whole word and
    // not just IsStudio.
    other = CVsmLocation("obsolete", 1, "Demo", 7, int32_t{7});
    EXPECT_TRUE(other != flags) << "the attribute word alone makes them differ";
    EXPECT_EQ(TakeText(other.GetCommunityNameCopy()), "obsolete");

    const std::string longName(300, 'r');
    CVsmLocation cut("c", 1, longName, 2, true);
    EXPECT_EQ(cut.GetRoomName(), longName.substr(0, 255));
    EXPECT_TRUE(cut.IsStudio());
}

TEST(UserInfo, NamesIdsAndSerialisation) {
    const CVsmUserInfo unknown;
    EXPECT_EQ(unknown.GetName(), "Unknown Name");
    EXPECT_EQ(unknown.SerializeOut(), "Unknown Name\t{00000000-0000-0000-0000-000000000000}");

    int local = 0;
    CVsmUserInfo ann(CVesmarId(0, 0, 0, 5), "Ann");
    ann.SetLocalUserData(&local);
    CVsmUserInfo target(CVesmarId(0, 0, 0, 8), "Bob");
    // Assignment and copy construction differ here: assigning keeps the target's id 8 and its null
    // local data, while the copy below takes over name, id and the local data pointer.
    target = ann;
    EXPECT_EQ(target.GetName(), "Ann");
    EXPECT_EQ(target.GetId().ToInt32(), 8) << "assignment copies the name only";
    EXPECT_EQ(target.GetLocalUserData(), nullptr);
    const CVsmUserInfo copied(ann);
    EXPECT_EQ(copied.GetId().ToInt32(), 5);
    EXPECT_EQ(copied.GetLocalUserData(), &local);
    EXPECT_TRUE(target == ann) << "equal names, different ids";

    CVsmUserInfo parsed;
    // The text form is name, TAB, id in braces. Reading it back restores both, and the next text,
    // having no TAB, replaces only the name.
    parsed.SerializeIn(ann.SerializeOut());
    EXPECT_EQ(parsed.GetName(), "Ann");
    EXPECT_EQ(parsed.GetId(), CVesmarId(0, 0, 0, 5));
    parsed.SerializeIn("NoTab");
    EXPECT_EQ(parsed.GetName(), "NoTab");
    EXPECT_EQ(parsed.GetId(), CVesmarId(0, 0, 0, 5)) << "a text without TAB keeps the id";

    // A null name becomes an empty text, not the "Unknown Name" of a default object.
    CVsmUserInfo nullName(CVesmarId::NoId(), nullptr);
    EXPECT_EQ(TakeText(nullName.GetNameCopy()), "");
}

TEST(UserList, AddsFindsWalksAndDrops) {
    CUserList list;
    EXPECT_EQ(list.GetFirstUser(), nullptr);
    EXPECT_EQ(list.GetNextUser(), nullptr);
    EXPECT_TRUE(list.AddUser(7, "Gus"));
    EXPECT_TRUE(list.AddUser(3, "Cy"));
    EXPECT_TRUE(list.AddUser(5, "Ann"));
    // Adding an id and name already in the list is refused.
    EXPECT_FALSE(list.AddUser(5, "Ann"));

    std::vector<int32_t> walked;
    for (CVsmUserInfo* user = list.GetFirstUser(); user; user = list.GetNextUser())
        walked.push_back(user->GetId().ToInt32());
    // The walk goes by ascending id, not in the order of adding, which was 7, 3, 5. Past the end
    // GetNextUser keeps returning null and does not start over.
    EXPECT_EQ(walked, (std::vector<int32_t>{3, 5, 7}));
    EXPECT_EQ(list.GetNextUser(), nullptr);
    EXPECT_EQ(list.GetNextUser(), nullptr);

    ASSERT_NE(list.GetUser("Ann"), nullptr);
    EXPECT_EQ(list.GetUser("Ann"), list.GetUser(5));
    // Name lookup is case-sensitive, and a null name finds nobody.
    EXPECT_EQ(list.GetUser("ann"), nullptr);
    EXPECT_EQ(list.GetUser(nullptr), nullptr);
    EXPECT_EQ(list.GetUser(5)->GetId(), CVesmarId(0, 0, 0, 5));

    EXPECT_FALSE(list.DropUser(42));
    // Dropping the user under the cursor ends the walk instead of leaving it
    // on a freed record.
    ASSERT_NE(list.GetFirstUser(), nullptr);
    EXPECT_TRUE(list.DropUser(3));
    EXPECT_EQ(list.GetNextUser(), nullptr);
    EXPECT_EQ(list.GetUser(3), nullptr);
    EXPECT_EQ(list.GetUser("Cy"), nullptr);
    EXPECT_EQ(list.GetFirstUser()->GetId().ToInt32(), 5);
}

TEST(UserList, SharedNamesKeepTheLatestAndLongNamesAreFound) {
    CUserList list;
    ASSERT_TRUE(list.AddUser(1, "Sam"));
    ASSERT_TRUE(list.AddUser(2, "Sam"));
    // When two users share a name, the lookup yields the one added last. Dropping user 1 must
    // therefore leave the name entry alone, as it points to user 2.
    EXPECT_EQ(list.GetUser("Sam"), list.GetUser(2));
    EXPECT_TRUE(list.DropUser(1));
    EXPECT_EQ(list.GetUser("Sam"), list.GetUser(2)) << "the other user keeps the name";
    EXPECT_TRUE(list.DropUser(2));
    EXPECT_EQ(list.GetUser("Sam"), nullptr);

    const std::string longName(300, 'L');
    ASSERT_TRUE(list.AddUser(9, longName.c_str()));
    CVsmUserInfo* user = list.GetUser(9);
    // The lookup uses the name held by the record, so the list has to index users under that
    // stored form, not under a differing text passed to AddUser.
    EXPECT_EQ(list.GetUser(user->GetName().c_str()), user);
}

TEST(Location, StreamFormRoundTripsAndCutsLongNames) {
    const CVsmLocation written("obsolete", 1, "Demo", 0x01020304, int32_t{3});
    CPersistentMemoryBuffer store(64);
    written.SaveToStore(store);
    // Numbers are four bytes, highest first, and each name follows its length: 4+8 for the
    // community name, 4 for its id, 4+4 for the room name, 4 for its id and 4 for the attributes,
    // 32 in all. The explicit length keeps the embedded zeros, and the literal is split because
    // the D of "Demo" would otherwise be read as part of the hex escape before it.
    const std::string golden("\0\0\0\x08obsolete\0\0\0\x01\0\0\0\x04"
                             "Demo\x01\x02\x03\x04\0\0\0\x03",
                             32);
    ASSERT_EQ(store.GetSize(), 32);
    EXPECT_EQ(std::string(static_cast<const char*>(store.GetBuffer()), 32), golden);

    // Writing leaves the position at the end, so it must go back to the start before loading.
    store.ResetPosition();
    CVsmLocation read;
    read.LoadFromStore(store);
    EXPECT_FALSE(store.IsFailed());
    EXPECT_TRUE(read == written);

    CPersistentMemoryBuffer longStore(64);
    longStore << std::string(300, 'c') << int32_t{5} << std::string("r") << int32_t{6}
              << int32_t{0};
    longStore.ResetPosition();
    // The name is cut to 255 bytes, but all 300 must be consumed from the store; otherwise the
    // fields after it would be read from the wrong place and the room id would not be 6.
    read.LoadFromStore(longStore);
    EXPECT_EQ(read.GetCommunityName(), std::string(255, 'c'));
    EXPECT_EQ(read.GetRoomId(), 6);

    // A record cut inside the room name: the fields before it are read, the
    // rest keep their values.
    CPersistentMemoryBuffer cut(64);
    // Twenty bytes hold the community name (12), its id (4) and the room name's length (4), but
    // none of the four letters that length announces.
    cut.Write(golden.data(), 1, 20);
    cut.ResetPosition();
    CVsmLocation partial;
    partial.LoadFromStore(cut);
    EXPECT_TRUE(cut.IsFailed());
    EXPECT_EQ(partial.GetCommunityName(), "obsolete");
    EXPECT_EQ(partial.GetCommunityId(), 1);
    EXPECT_EQ(partial.GetRoomName(), "");
    EXPECT_EQ(partial.GetRoomId(), -1);
}
