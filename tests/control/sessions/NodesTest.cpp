// The nodes of the file view: attribute conversions, display-name suffixes
// and the getters each kind does not have.
#include "control/sessions/CreateNode.h"
#include "control/sessions/NodeValues.h"
#include "control/sessions/VsmProjectFolder.h"
#include "control/sessions/VsmSession.h"
#include "foundation/VsmException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Checks how attribute texts become node values and how the nodes then answer. The conversions are
// called directly first, then through CreateNodeByTypeName, which picks the node's class from an
// element name and gives null for a name it does not take. Shown names depend on the logged-on
// user, so the fixture installs one before each test and removes it afterwards. Other tests build
// sessions and folders directly to see their defaults, and to see that a getter foreign to a kind
// throws.
std::string LogonAsAnn() {
    return "ann";
}

class NodesTest : public ::testing::Test {
protected:
    NodesTest() { SetLogonUserNameSource(LogonAsAnn); }
    ~NodesTest() override { SetLogonUserNameSource(nullptr); }
};

// Each number packs three values as a * 65536 + b * 256 + c. 131329 is 2, 1, 1, and these go into
// the tm fields unadjusted: no 1900 is taken off the year and no 1 off the month. 8261393 gives
// month 15, beyond tm's range, and it is kept. Text without digits gives zeros, and a trailing
// letter is ignored.
TEST_F(NodesTest, DateTextsUnpackAsTheyStand) {
    const struct {
        const char* text;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"131329.658947", 2, 1, 1, 10, 14, 3},
        // Without a '.', both numbers are the whole text.
        {"131329", 2, 1, 1, 2, 1, 1},
        {"", 0, 0, 0, 0, 0, 0},
        {"abc.def", 0, 0, 0, 0, 0, 0},
        {"8261393.1056816x", 126, 15, 17, 16, 32, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const struct tm date = vsm::sessions::ReadDateText(c.text);
        EXPECT_EQ(date.tm_year, c.year);
        EXPECT_EQ(date.tm_mon, c.month);
        EXPECT_EQ(date.tm_mday, c.day);
        EXPECT_EQ(date.tm_hour, c.hour);
        EXPECT_EQ(date.tm_min, c.minute);
        EXPECT_EQ(date.tm_sec, c.second);
    }
}

TEST_F(NodesTest, NumbersReadTheirLeadingDigits) {
    EXPECT_EQ(vsm::sessions::ReadInt32("12abc"), 12);
    EXPECT_EQ(vsm::sessions::ReadInt32("  -7"), -7);
    // Text with no leading number reads as 0 and is not reported, so a caller cannot tell it from
    // a real 0.
    EXPECT_EQ(vsm::sessions::ReadInt32("x1"), 0);
    // 8589934592 is 2 to the power 33, which a 32-bit read could not hold.
    EXPECT_EQ(vsm::sessions::ReadInt64("8589934592"), 8589934592LL);
    // A flag is true for a number other than 0, not just for 1; "no" holds no number and so is
    // false.
    EXPECT_TRUE(vsm::sessions::ReadFlag("2"));
    EXPECT_FALSE(vsm::sessions::ReadFlag("no"));

    // The media sizes all differ, so an attribute stored in the wrong field would show. The
    // unknown attribute must not stop the node from being made.
    auto session = CreateNodeByTypeName("session", {{"id", "12abc"},
                                                    {"size", "8589934592"},
                                                    {"srcMediaSize", "-3"},
                                                    {"lossMediaSize", "15"},
                                                    {"stdMediaSize", "13"},
                                                    {"prvMediaSize", "14"},
                                                    {"creatorName", "ann"},
                                                    {"name", "Mix"},
                                                    {"unknown", "1"}});
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetId(), 12);
    EXPECT_EQ(session->GetSize(), 8589934592LL);
    EXPECT_EQ(session->GetSrcMediaSize(), -3);
    EXPECT_EQ(session->GetLossMediaSize(), 15);
    EXPECT_EQ(session->GetStdMediaSize(), 13);
    EXPECT_EQ(session->GetPrvMediaSize(), 14);
    EXPECT_EQ(session->GetName(), "Mix");
}

// "(Public)" goes before any creator's name, whoever made the folder. Otherwise the creator is
// appended unless it equals the logon name exactly: "Ann" is not "ann". A folder without a public
// attribute counts as not public.
TEST_F(NodesTest, DisplayNamesCarryTheirSuffix) {
    const struct {
        const char* type;
        NodeAttributes attributes;
        const char* shown;
    } cases[] = {
        {"project", {{"name", "Band"}, {"public", "1"}, {"creatorName", "ann"}}, "Band (Public)"},
        {"project", {{"name", "Band"}, {"public", "1"}, {"creatorName", "bob"}}, "Band (Public)"},
        {"project", {{"name", "Band"}, {"public", "0"}, {"creatorName", "ann"}}, "Band"},
        {"project", {{"name", "Band"}, {"creatorName", "bob"}}, "Band (bob)"},
        {"project", {{"name", "Band"}, {"creatorName", "Ann"}}, "Band (Ann)"},
        {"session", {{"name", "Take"}, {"creatorName", "ann"}}, "Take"},
        {"session", {{"name", "Take"}, {"creatorName", "bob"}}, "Take (bob)"},
        // A later attribute of the same name wins.
        {"session", {{"name", "A"}, {"name", "B"}, {"creatorName", "ann"}}, "B"},
    };
    for (const auto& c : cases) {
        auto node = CreateNodeByTypeName(c.type, c.attributes);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->GetName(), c.shown);
    }
    // Contributors are no nodes of their own, and type names are case-sensitive.
    EXPECT_EQ(CreateNodeByTypeName("contributor", {{"name", "x"}}), nullptr);
    EXPECT_EQ(CreateNodeByTypeName("Project", {}), nullptr);
}

// The suffix is added to the name already held. The second call brings no attributes, but "Band
// (Public)" and the public flag remain from the first, so the suffix is added again. Call
// SetProperties once per node.
TEST_F(NodesTest, SettingPropertiesTwiceAppendsTheSuffixTwice) {
    CVsmProjectFolder folder;
    folder.SetProperties({{"name", "Band"}, {"public", "1"}});
    folder.SetProperties({});
    EXPECT_EQ(folder.GetName(), "Band (Public) (Public)");
}

TEST_F(NodesTest, NewNodesHoldTheirDefaults) {
    CVsmSession session;
    EXPECT_EQ(session.GetNodeType(), NODE_SESSION);
    // A new session grants all four rights, while a new folder below does not even grant reading.
    EXPECT_TRUE(session.CanRead() && session.CanWrite() && session.CanDelete() &&
                session.CanCreate());
    EXPECT_FALSE(session.IsEmpty() || session.IsEncrypted());
    CVsmProjectFolder folder;
    EXPECT_EQ(folder.GetNodeType(), NODE_PROJECT_FOLDER);
    EXPECT_FALSE(folder.IsPublic() || folder.CanRead() || folder.IsKova());
}

TEST_F(NodesTest, GettersAKindLacksThrowTheLogicError) {
    CVsmSession session;
    CVsmProjectFolder folder;
    // Wrapping the calls in lambdas delays them until the loop, where each runs inside its own
    // try.
    const std::function<void()> missing[] = {
        [&] { session.IsPublic(); },         [&] { session.IsKova(); },
        [&] { folder.AddContributor("x"); }, [&] { folder.GetSampleRate(); },
        [&] { folder.GetContributors(); },   [&] { folder.IsEmpty(); },
    };
    for (const auto& call : missing) {
        try {
            call();
            // ADD_FAILURE records the failure and carries on, so the remaining calls are still
            // tried.
            ADD_FAILURE() << "no exception";
        } catch (CVsmLogicException& failure) {
            // 0x88140121 has its top bit set, so the error type is compared as an unsigned number.
            EXPECT_EQ(static_cast<uint32_t>(failure.GetVsmErrorType()), 0x88140121u);
        }
    }
}

TEST_F(NodesTest, ContributorsKeepTheirOrder) {
    CVsmSession session;
    session.AddContributor("ann");
    session.AddContributor("bob");
    // This vector is the test's own, so the name added to it must not turn up in the session.
    std::vector<std::string> copy = session.GetContributors();
    copy.push_back("eve");
    EXPECT_EQ(session.GetContributors(), (std::vector<std::string>{"ann", "bob"}));
}

} // namespace
