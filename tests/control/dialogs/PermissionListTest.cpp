// The permission lists: the received buffer read with bounds, the sent buffer
// without owner and flags, and the names a user types.
#include "control/dialogs/PermissionList.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vsm::dialogs;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    Put32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Owner ann; users ann (level 4, flag 1) and bob (1); group band (2, flag 1).
std::vector<uint8_t> Received() {
    std::vector<uint8_t> out;
    PutText(out, "ann");
    Put32(out, 2);
    Put32(out, 4), PutText(out, "ann"), out.push_back(1);
    Put32(out, 1), PutText(out, "bob"), out.push_back(0);
    Put32(out, 1);
    Put32(out, 2), PutText(out, "band"), out.push_back(1);
    return out;
}

std::vector<uint8_t> Bytes(const CPersistentMemoryBuffer& buffer) {
    const auto* data = static_cast<const uint8_t*>(buffer.GetBuffer());
    return {data, data + buffer.GetSize()};
}

TEST(PermissionList, ReadsUsersThenGroupsWithTheirFlags) {
    const std::vector<uint8_t> bytes = Received();
    ReceivedPermissions read;
    ASSERT_TRUE(ReadPermissions(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.owner, "ann");
    const std::vector<PermissionEntry> expected{
        {"ann", 4, KIND_USER, 1}, {"bob", 1, KIND_USER, 0}, {"band", 2, KIND_GROUP, 1}};
    EXPECT_EQ(read.entries, expected);
}

TEST(PermissionList, RefusesEveryCutAndCountsLargerThanTheBytesLeft) {
    const std::vector<uint8_t> whole = Received();
    for (size_t size = 0; size < whole.size(); ++size) {
        ReceivedPermissions read;
        read.owner = "untouched";
        EXPECT_FALSE(ReadPermissions(whole.data(), size, read)) << "cut at " << size;
        EXPECT_EQ(read.owner, "untouched");
    }
    // A user count of four billion with a few bytes behind it: refused before
    // anything is reserved for it.
    std::vector<uint8_t> huge;
    PutText(huge, "ann");
    Put32(huge, 0xFFFFFFFF);
    Put32(huge, 1), PutText(huge, "bob"), huge.push_back(0);
    ReceivedPermissions read;
    EXPECT_FALSE(ReadPermissions(huge.data(), huge.size(), read));
    // A name length past the end.
    std::vector<uint8_t> longName;
    PutText(longName, "ann");
    Put32(longName, 1);
    Put32(longName, 1), Put32(longName, 1000), longName.push_back('b');
    EXPECT_FALSE(ReadPermissions(longName.data(), longName.size(), read));
    // A level the slider cannot show would go back unseen: the list is
    // refused instead.
    for (uint32_t level : {0u, 5u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> odd;
        PutText(odd, "ann");
        Put32(odd, 0);
        Put32(odd, 1);
        Put32(odd, level), PutText(odd, "band"), odd.push_back(0);
        EXPECT_FALSE(ReadPermissions(odd.data(), odd.size(), read)) << "level " << level;
    }
}

TEST(PermissionList, SendsUsersThenGroupsWithoutOwnerOrFlags) {
    // Entries in the dialog's order: a group added before a user.
    const std::vector<PermissionEntry> entries{
        {"ann", 4, KIND_USER, 1}, {"band", 2, KIND_GROUP, 1}, {"carl", 3, KIND_USER, 0}};
    const auto buffer = WritePermissions(entries);
    EXPECT_EQ(buffer->GetPosition(), 0);
    std::vector<uint8_t> expected;
    Put32(expected, 2);
    Put32(expected, 4), PutText(expected, "ann");
    Put32(expected, 3), PutText(expected, "carl");
    Put32(expected, 1);
    Put32(expected, 2), PutText(expected, "band");
    EXPECT_EQ(Bytes(*buffer), expected);
}

TEST(PermissionList, AnEmptyListSendsTwoZeroCounts) {
    EXPECT_EQ(Bytes(*WritePermissions({})), std::vector<uint8_t>(8, 0));
}

TEST(PermissionList, TypedNamesAreSplitTrimmedAndChecked) {
    struct Case {
        const char* text;
        int32_t kind;
        std::vector<std::string> added;
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {" ann, ,bob,,carl, ", KIND_USER, {"ann", "bob", "carl"}, {}},
        {",,,", KIND_USER, {}, {}},
        {"", KIND_USER, {}, {}},
        {"dora, owner ,eve", KIND_USER, {"dora", "eve"}, {"owner"}},
        {"owner", KIND_GROUP, {"owner"}, {}},
        {"fay,fay", KIND_USER, {"fay"}, {}},
        // Listed already with the kind: skipped silently.
        {"listed", KIND_USER, {}, {}},
        // The same name may be a user and a group.
        {"listed", KIND_GROUP, {"listed"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<PermissionEntry> entries{{"listed", 1, KIND_USER, 0}};
        const auto refused = AddPermissionNames(entries, "owner", c.text, c.kind, 3);
        std::vector<std::string> added;
        for (size_t i = 1; i < entries.size(); ++i) {
            added.push_back(entries[i].name);
            EXPECT_EQ(entries[i].kind, c.kind);
            EXPECT_EQ(entries[i].level, 3);
            EXPECT_EQ(entries[i].flag, 0);
        }
        EXPECT_EQ(added, c.added) << '"' << c.text << '"';
        EXPECT_EQ(refused, c.refused) << '"' << c.text << '"';
    }
    EXPECT_EQ(OwnerRefusedText("ann"), "Couldn't add user ann because ann is the owner.");
}

} // namespace
