// The permission and ownership commands as the library runs them: each block
// goes through the messenger and becomes its command, which moves the facade's
// permission level and ownership table and tells the host. Payloads come from
// another process, so malformed ones must change nothing.
#ifndef VSM_CONTROL_BUILD

#include "commands/InitializeOwnershipCmd.h"
#include "commands/PermissionsChangedCmd.h"
#include "commands/RequestOwnershipCmd.h"
#include "commands/SetOwnershipCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmSessionInfo.h"
#include "platform/window/MessageLoop.h"
#include "tests/services/FacadeFixture.h"
#include "tests/services/RecordingNotifications.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using vsm::test::RecordingNotifications;

// The owner the host is told when objects are released: an identifier whose four words are all
// zero, in the text form the recorded calls use.
constexpr char kNullId[] = "{00000000-0000-0000-0000-000000000000}";
constexpr int32_t kSession = 42;
// One expected call below spells the level, user and session out as "3 7 42", so changing this
// value or the session's number means changing that text too.
constexpr int32_t kLevel = 3;
// Must differ from kLevel, or a change that was ignored would look the same as one that was kept.
constexpr int32_t kStartLevel = 1;

// A payload written word by word, big-endian, as the control application
// writes it; a test may write counts the ids do not match.
class Payload {
public:
    // Returns the payload itself so that words and ids can be chained in the order they are to be
    // read.
    Payload& Long(int32_t value) {
        *m_store << value;
        return *this;
    }
    Payload& Ids(const std::vector<CId>& ids) {
        for (const CId& id : ids)
            *m_store << id;
        return *this;
    }
    // Writes the count and then the ids, so two ids give the word 2 followed by both. An empty
    // list still writes the word 0, which is not the same as an empty payload with nothing
    // written.
    Payload& List(const std::vector<CId>& ids) {
        return Long(static_cast<int32_t>(ids.size())).Ids(ids);
    }
    // The buffer stays owned by the payload, so the payload has to live until the command has been
    // run. A temporary one inside the Run call lasts to the end of that full expression.
    CPersistentMemoryBuffer* Get() const { return m_store.get(); }

private:
    std::unique_ptr<CPersistentMemoryBuffer> m_store =
        std::make_unique<CPersistentMemoryBuffer>(256);
};

// A user travels as an identifier with the number in the last word and zeros before it, so user 5
// becomes CVesmarId(0, 0, 0, 5).
std::string UserText(int32_t userNumber) {
    return CVesmarId(0, 0, 0, static_cast<uint32_t>(userNumber)).ToString();
}

// Gives the count and then each id after a space, in list order. It has to match the text
// RecordingNotifications builds, because the calls are compared as whole strings.
std::string ListText(const std::vector<CId>& ids) {
    std::string text = std::to_string(ids.size());
    for (const CId& id : ids)
        text += " " + id.ToString();
    return text;
}

class OwnershipCommandsTest : public vsm::test::FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        // One recorder serves both interfaces. The permission calls arrive through the third and
        // the ownership calls through the fourth, so a test can withdraw one by setting it to
        // null.
        m_services->SetNotifications3(&m_host);
        m_services->SetNotifications4(&m_host);
        auto* session = new CVsmSessionInfo("Jam", 44100, 16);
        // The id is what a permission change is matched against, so it is filled in, with the
        // level, before the session is handed to the facade.
        session->Data().sessionId = kSession;
        session->SetPermissionLevel(kStartLevel);
        m_services->SetSessionInfo(session);
        EnterStudio();
        // The library is its own peer: a command's Send reaches the own
        // messenger window, which queues the block for the host's loop.
        IMessenger* messenger = IMessenger::GetMessenger();
        messenger->SetRemoteWnd(messenger->GetLocalWnd());
    }

    // Sends the command's block as the control application does and runs the
    // host's loop until it has been handled; returns the host's calls.
    Calls Run(CVsmServicesCmd&& command) {
        // Emptied first, so the returned list holds only the calls this one command caused. An
        // empty result therefore means the host was told nothing.
        m_host.calls.clear();
        command.Send();
        vsm::platform::dispatchPendingMessages();
        return m_host.calls;
    }

    // Needs a current session, since the pointer is used unchecked. The test that clears the
    // session reads the level only after setting a new one.
    int32_t Level() { return m_services->GetCurrentSessionInfo()->GetPermissionLevel(); }
    // The result runs parallel to the ids passed in, with 0 for an object nobody holds.
    std::vector<int32_t> Owners(const std::vector<CId>& ids) {
        std::vector<int32_t> owners;
        for (const CId& id : ids)
            owners.push_back(m_services->GetObjectOwner(id));
        return owners;
    }
    void ClearOwners() {
        for (int32_t user : {kLocalUser, kOtherUser}) {
            int32_t count = 0;
            // Called for its side effect of removing the user's entries. The returned buffer
            // belongs to the caller, and the smart pointer frees it; the count is not needed.
            const std::unique_ptr<CPersistentMemoryBuffer> taken(
                m_services->TakeObjectsOwnedBy(user, count));
        }
    }
    // Makes a real track and returns its id, unlike the ids the tests invent, which belong to no
    // object here.
    CId LiveObject() { return Make(INTERNAL_CLSID_VESMAR_TRACK)->GetObjectId(); }

    RecordingNotifications m_host;
};

// The level is the local user's in this session only when the block names
// both; the host hears of every change all the same.
TEST_F(OwnershipCommandsTest, APermissionChangeIsKeptOnlyForTheLocalUserInThisSession) {
    const struct {
        const char* what;
        int32_t user;
        // One row swaps the numbers, with 42 as the user and 7 as the session. A handler that
        // compared the two fields the wrong way round would accept it and raise the level.
        int32_t session;
        std::function<void()> arrange;
        int32_t level;
    } cases[] = {
        {"the local user in this session", kLocalUser, kSession, [] {}, kLevel},
        {"another user in this session", kOtherUser, kSession, [] {}, kStartLevel},
        {"the local user in another session", kLocalUser, kSession + 1, [] {}, kStartLevel},
        {"another user's number that is this session's id", kSession, kLocalUser, [] {},
         kStartLevel},
        {"after log-off", kLocalUser, kSession, [&] { m_services->SetLoggedOn(false); },
         kStartLevel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Repeated for each row, because the last one logs off and the first one raises the level
        // to 3. Both are put back before arrange runs, which may then undo the log-on.
        LogOn(kLocalUser, "alice");
        dynamic_cast<CVsmSessionInfo*>(m_services->GetCurrentSessionInfo())
            ->SetPermissionLevel(kStartLevel);
        c.arrange();
        // The host is expected to hear the numbers as they were sent, even in rows where the level
        // stays at 1. The first row gives "OnPermissionsChanged 3 7 42".
        EXPECT_EQ(Run(CPermissionsChangedCmd(kLevel, c.user, c.session)),
                  Calls{"OnPermissionsChanged " + std::to_string(kLevel) + " " +
                        std::to_string(c.user) + " " + std::to_string(c.session)});
        EXPECT_EQ(Level(), c.level);
    }
}

TEST_F(OwnershipCommandsTest, APermissionChangeWithoutSessionOrHostInterface) {
    m_services->ClearSessionInfo();
    EXPECT_EQ(Run(CPermissionsChangedCmd(kLevel, kLocalUser, kSession)),
              Calls{"OnPermissionsChanged 3 7 42"})
        << "outside a session the host is still told";

    auto* session = new CVsmSessionInfo("Jam", 44100, 16);
    session->Data().sessionId = kSession;
    session->SetPermissionLevel(kStartLevel);
    m_services->SetSessionInfo(session);
    // User and session match again here, so the missing interface is the only reason left for the
    // level to stay at 1.
    m_services->SetNotifications3(nullptr);
    EXPECT_EQ(Run(CPermissionsChangedCmd(kLevel, kLocalUser, kSession)), Calls{});
    EXPECT_EQ(Level(), kStartLevel) << "a host without the interface keeps nothing";
}

TEST_F(OwnershipCommandsTest, SetOwnership) {
    const CId live = LiveObject();
    // Invented ids that name no object in this process; they can still have an entry in the
    // ownership table.
    const CId second(0, 0, 2, 2), third(0, 0, 2, 3), elsewhere(0, 0, 2, 1);
    const struct {
        const char* what;
        std::function<void(Payload&)> write;
        bool withHost;
        // The ids to look up after the command, with the expected owner of each at the same
        // position in owners.
        std::vector<CId> ids;
        std::vector<int32_t> owners;
        Calls calls;
    } cases[] = {
        {"a live first object tells the host",
         [&](Payload& p) {
             p.List({live, second, third});
         },
         true,
         {live, second, third},
         {kOtherUser, kOtherUser, kOtherUser},
         {"OnOwnershipChanged " + ListText({live, second, third}) + " " + UserText(kOtherUser)}},
        {"a first object that is not here updates the table only",
         [&](Payload& p) {
             // Only the first id decides whether the host is told: the live object comes second
             // here, so the table takes all three ids but no call is made.
             p.List({elsewhere, live, second});
         },
         true,
         {elsewhere, live, second},
         {kOtherUser, kOtherUser, kOtherUser},
         {}},
        {"a host without the interface hears nothing",
         [&](Payload& p) { p.List({live}); },
         false,
         {live},
         {kOtherUser},
         {}},
        {"no objects change nothing", [&](Payload& p) { p.List({}); }, true, {live}, {0}, {}},
        {"a negative count changes nothing",
         [&](Payload& p) { p.Long(-1).Ids({live}); },
         true,
         {live},
         {0},
         {}},
        {"a count beyond the ids changes nothing",
         [&](Payload& p) {
             // Three ids are promised and two are there. The two readable ones must not be entered
             // either, so a payload counts as a whole or not at all.
             p.Long(3).Ids({live, second});
         },
         true,
         {live, second},
         {0, 0},
         {}},
        {"a count that no payload holds changes nothing",
         [&](Payload& p) { p.Long(0x7fffffff).Ids({live}); },
         true,
         {live},
         {0},
         {}},
        {"an empty payload changes nothing", [](Payload&) {}, true, {live}, {0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The live object appears in several rows, and the rows before the malformed ones give it
        // to the other user. Without this, their expected owner of 0 would fail.
        ClearOwners();
        // Set in every row, because the row without the interface would otherwise silence the ones
        // after it.
        m_services->SetNotifications4(c.withHost ? &m_host : nullptr);
        Payload payload;
        c.write(payload);
        EXPECT_EQ(Run(CSetOwnershipCmd(payload.Get(), kOtherUser)), c.calls);
        EXPECT_EQ(Owners(c.ids), c.owners);
    }
}

// Only a request for objects the local user holds, all of them, reaches the
// host, with the requester in the identifier's last word.
TEST_F(OwnershipCommandsTest, RequestOwnership) {
    const CId mine(0, 0, 3, 1), alsoMine(0, 0, 3, 2), theirs(0, 0, 3, 3), nobodys(0, 0, 3, 4);
    // Neither holder in the table, so the requester in the expected call cannot be confused with
    // an owner.
    constexpr int32_t kRequester = 5;
    const struct {
        const char* what;
        std::function<void(Payload&)> write;
        Calls calls;
    } cases[] = {
        {"objects all held here",
         [&](Payload& p) {
             p.List({mine, alsoMine});
         },
         {"OnOwnershipRequested " + ListText({mine, alsoMine}) + " " + UserText(kRequester)}},
        {"one held by another user",
         [&](Payload& p) {
             // A single object held elsewhere stops the whole request; the host is not offered the
             // part that is held here.
             p.List({mine, theirs});
         },
         {}},
        {"one held by nobody",
         [&](Payload& p) {
             // The object without a holder comes first here, while the foreign one above comes
             // last, so a check of only the first or only the last id would be caught.
             p.List({nobodys, mine});
         },
         {}},
        {"no objects", [&](Payload& p) { p.List({}); }, {}},
        {"a count beyond the ids", [&](Payload& p) { p.Long(2).Ids({mine}); }, {}},
        {"a count that no payload holds", [&](Payload& p) { p.Long(0x10000000).Ids({mine}); }, {}},
        {"an empty payload", [](Payload&) {}, {}},
    };
    // Entered once before the loop, since a request must not change the table; the ownership check
    // in each row relies on that. The fourth id is left out on purpose and reads as 0.
    m_services->SetObjectOwner(kLocalUser, mine);
    m_services->SetObjectOwner(kLocalUser, alsoMine);
    m_services->SetObjectOwner(kOtherUser, theirs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Payload payload;
        c.write(payload);
        EXPECT_EQ(Run(CRequestOwnershipCmd(payload.Get(), kRequester)), c.calls);
        EXPECT_EQ(Owners({mine, alsoMine, theirs, nobodys}),
                  (std::vector<int32_t>{kLocalUser, kLocalUser, kOtherUser, 0}))
            << "a request moves nothing";
    }
    m_services->SetNotifications4(nullptr);
    // The same kind of request the host accepted above, now without the interface: it must end
    // quietly with no call.
    EXPECT_EQ(Run(CRequestOwnershipCmd(Payload().List({mine}).Get(), kRequester)), Calls{});
}

// The whole table arrives: every studio user's objects are released, then
// each group is entered under its holder.
TEST_F(OwnershipCommandsTest, InitializeOwnershipReplacesTheTable) {
    const CId a(0, 0, 4, 1), b(0, 0, 4, 2), c(0, 0, 4, 3), d(0, 0, 4, 4);
    const std::vector<CId> all{a, b, c, d};
    // Owners in the order of all: a is the local user's, b and c are the other user's, and d is
    // nobody's.
    const std::vector<int32_t> before{kLocalUser, kOtherUser, kOtherUser, 0};
    const auto arrange = [&] {
        ClearOwners();
        // Objects are released by going through the studio's users, so both holders must be listed
        // there or their old entries would stay. The expected release calls name the local user's
        // objects first.
        m_services->AddStudioUser(kLocalUser, "alice");
        m_services->AddStudioUser(kOtherUser, "bob");
        m_services->SetObjectOwner(kLocalUser, a);
        m_services->SetObjectOwner(kOtherUser, b);
        m_services->SetObjectOwner(kOtherUser, c);
    };
    const auto newTable = [&](Payload& p) {
        // The layout is a group count, then for each group its holder, an id count and the ids.
        // This writes 2, the other user, 1, a, the local user, 2, b, d.
        p.Long(2).Long(kOtherUser).List({a}).Long(kLocalUser).List({b, d});
    };
    const Calls released{"OnOwnershipChanged " + ListText({a}) + " " + kNullId,
                         "OnOwnershipChanged " + ListText({b, c}) + " " + kNullId};
    const Calls entered{"OnOwnershipChanged " + ListText({a}) + " " + UserText(kOtherUser),
                        "OnOwnershipChanged " + ListText({b, d}) + " " + UserText(kLocalUser)};
    // All releases come before the first new entry, so the host hears two calls with the null
    // identifier and then one for each group in payload order.
    Calls both = released;
    both.insert(both.end(), entered.begin(), entered.end());
    // Object a and object b change hands, d gains a holder, and c ends at 0 because no group in
    // the new table names it.
    const std::vector<int32_t> after{kOtherUser, kLocalUser, 0, kLocalUser};

    const struct {
        const char* what;
        std::function<void(Payload&)> write;
        std::function<void()> setHost;
        // Calls and owners are checked apart because they can differ. With post receiving off the
        // table is still replaced but the host hears nothing, while without the interface the
        // table is left alone as well.
        Calls calls;
        std::vector<int32_t> owners;
    } cases[] = {
        {"while receiving posts", newTable, [] {}, both, after},
        {"while not receiving posts",
         newTable,
         [&] { m_services->SetPostReceiveEnabled(false); },
         {},
         after},
        {"a host without the interface",
         newTable,
         [&] { m_services->SetNotifications4(nullptr); },
         {},
         before},
        {"an empty table releases everything",
         [](Payload& p) { p.Long(0); },
         [] {},
         released,
         {0, 0, 0, 0}},
        {"a group count beyond the groups",
         [&](Payload& p) { p.Long(2).Long(kOtherUser).List({a}); },
         [] {},
         {},
         before},
        {"an id count beyond the ids",
         [&](Payload& p) {
             // The count says 3 but only two ids follow. The owners must be those from before, so
             // the old entries may not be released until the payload has been read through.
             p.Long(1).Long(kOtherUser).Long(3).Ids({a, b});
         },
         [] {},
         {},
         before},
        {"a group count that no payload holds",
         [&](Payload& p) { p.Long(0x7fffffff).Long(kOtherUser).List({a}); },
         [] {},
         {},
         before},
        {"a negative group count", [&](Payload& p) { p.Long(-1); }, [] {}, {}, before},
        {"an empty payload", [](Payload&) {}, [] {}, {}, before},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Rebuilds the starting table for each row, since the rows that succeed replace or empty
        // it.
        arrange();
        // Entered again each time, because one row turns post receiving off and later rows expect
        // calls.
        EnterStudio();
        m_services->SetNotifications4(&m_host);
        // Runs after the interface has been set, so that a row can take it away again. In the
        // other order the line above would undo the row's change.
        test.setHost();
        Payload payload;
        test.write(payload);
        EXPECT_EQ(Run(CInitializeOwnershipCmd(payload.Get())), test.calls);
        EXPECT_EQ(Owners(all), test.owners);
    }
}

} // namespace

#endif
