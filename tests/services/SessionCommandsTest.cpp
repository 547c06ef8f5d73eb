// The session, log-on and user commands as the library runs them: each block
// goes through the messenger, becomes its command and moves the facade's
// session state, and the host hears of it in the right order.
#ifndef VSM_CONTROL_BUILD

#include "cache/CacheServices.h"
#include "commands/AddUserCmd.h"
#include "commands/DropUserCmd.h"
#include "commands/LeaveSessionCmd.h"
#include "commands/LoadSessionCmd.h"
#include "commands/LoadSessionFailedCmd.h"
#include "commands/LoadSessionRequestCmd.h"
#include "commands/LoggedOffCmd.h"
#include "commands/LoggedOnCmd.h"
#include "commands/MediaCompressFailedCmd.h"
#include "commands/MediaDecompressFailedCmd.h"
#include "commands/MediaDownloadFailedCmd.h"
#include "commands/MediaDownloadedCmd.h"
#include "commands/PermissionsChangedCmd.h"
#include "commands/PostCompleteCmd.h"
#include "commands/RequestOwnershipCmd.h"
#include "commands/SessionCreatedCmd.h"
#include "commands/SessionDeletedCmd.h"
#include "commands/SessionDownloadFailedCmd.h"
#include "commands/SetOwnershipCmd.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/Preferences.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmSessionInfo.h"
#include "objectmodel/VqsProject.h"
#include "platform/window/MessageLoop.h"
#include "tests/services/FacadeFixture.h"
#include "tests/services/RecordingNotifications.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using vsm::test::RecordingNotifications;
using vsm::test::TakeCopiedText;

// The null id as text. It ends the expected OnOwnershipChanged line when a dropped user's objects
// go to nobody.
constexpr char kNullIdText[] = "{00000000-0000-0000-0000-000000000000}";
// The project id that the LoadSession helper hands over with each load. Tests compare
// GetStudioProjectId with it, so it must differ from the null id.
const CId kStudioProject(0x11, 0x22, 0x33, 0x44);

// Fixture around the one CVsmServices instance. The member initializers build the queue before
// SetUp builds the facade, and the tests that rebuild the facade keep that order. The recording
// host is a member, so it is still alive when TearDown deletes the facade that points to it.
class SessionCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_services = new CVsmServices;
        Attach(&m_host);
        // The library is its own peer here: a command's Send reaches the own
        // messenger window, which queues the block for the host's loop.
        IMessenger* messenger = IMessenger::GetMessenger();
        messenger->SetRemoteWnd(messenger->GetLocalWnd());
    }
    void TearDown() override {
        // Goes through GetInstance because some tests delete the services inside a callback. The
        // instance is then null and deleting null does nothing, so such a test ends here without a
        // second delete.
        delete CVsmServices::GetInstance();
        IMessenger::Delete();
        // The cache root is static and outlives the fixture. ReceiveProject points it at this
        // fixture's temporary folder, so it is put back to the default before the next test.
        CCacheServices::SetCacheRoot(CVsmFileLocator());
    }

    // One recorder serves all the interfaces, so calls made through different ones land in a
    // single list and their order can be compared. Tests that need a host lacking an interface set
    // that one to null afterwards.
    void Attach(RecordingNotifications* host) {
        m_services->SetNotifications(host);
        m_services->SetNotifications2(host);
        m_services->SetNotifications3(host);
        m_services->SetNotifications4(host);
        m_services->SetDataNotifications(host);
    }

    // Sends the command's block as the control application does and runs the
    // host's loop until it has been handled; returns the host's calls.
    Calls Run(CVsmServicesCmd&& command) {
        // Drops what earlier steps recorded, so the result holds the calls of this command alone.
        m_host.calls.clear();
        // Send only queues the block. The session state changes and the host is called during the
        // dispatch that follows.
        command.Send();
        vsm::platform::dispatchPendingMessages();
        return m_host.calls;
    }

    // Plays the control application's answer to a load, always with kStudioProject as the project.
    // A session id of 0 means no session: the location is taken over, but no session is entered
    // and the host hears nothing.
    Calls LoadSession(int32_t sessionId, const char* name, bool kova) {
        CVsmSessionInfo info(name, 44100, 16);
        info.Data().sessionId = sessionId;
        return Run(CLoadSessionCmd(&info, kStudioProject, kova));
    }

    // Joins the location into one string of community, community id, room, room id and a studio
    // mark, so one comparison covers all five. Session 42 named Jam gives
    // "obsolete/1/Jam/42/studio".
    std::string Location() {
        const CVsmLocation where = m_services->GetCurrentLocation();
        return where.GetCommunityName() + "/" + std::to_string(where.GetCommunityId()) + "/" +
               where.GetRoomName() + "/" + std::to_string(where.GetRoomId()) + "/" +
               (where.IsStudio() ? "studio" : "-");
    }
    // Gives -1 when there is no session description, so a comparison with an expected id fails
    // plainly instead of reading through a null pointer.
    int32_t SessionId() {
        IVsmSessionInfo* info = m_services->GetCurrentSessionInfo();
        return info ? info->GetSessionId() : -1;
    }

    // In session 42 with post receiving on and a received project.
    void ReceiveProject() {
        // The session comes first and receiving is turned on inside it, because the drop checked
        // later depends on both being in force when the session ends.
        LoadSession(42, "Jam", true);
        m_services->SetPostReceiveEnabled(true);
        // A real folder as cache root lets the test of leaving see that the root is emptied again.
        CCacheServices::SetCacheRoot(CVsmFileLocator(m_cache.path().c_str()));
        m_project = new CVqsProject;
        CVqsProject::SetActiveProject(m_project);
        // Both lists are emptied last, so that an event found later was queued by the command
        // under test and not by this preparation.
        m_queue->staged.clear();
        m_queue->pending.clear();
    }
    // Dropping is a queued DATA_DELETE for the project's object id, not a deletion on the spot.
    // That is why m_project can still be read here to compare the ids.
    void ExpectProjectDropped() {
        EXPECT_FALSE(m_services->IsReceivingPosts());
        EXPECT_TRUE(m_services->HasQueuedProjectChange());
        // Asserted rather than expected, because the next lines index the first entry. A failure
        // returns from this helper only; the calling test goes on.
        ASSERT_EQ(m_queue->pending.size(), 1u);
        EXPECT_EQ(m_queue->pending[0].m_type, DATA_DELETE);
        EXPECT_EQ(m_queue->pending[0].m_objectId, m_project->GetObjectId());
    }

    vsm::test::TempFolder m_cache;
    // Set by ReceiveProject or by a test that makes its own project, and null until then.
    CVqsProject* m_project = nullptr;
    // The facade takes the queue as its own and destroys it with itself.
    vsm::test::CRecordingEventQueue* m_queue = new vsm::test::CRecordingEventQueue;
    RecordingNotifications m_host;
    // Set to null by the tests whose host deletes the services in a callback; the live instance is
    // then found through GetInstance, which is null too.
    CVsmServices* m_services = nullptr;
};

// One continuous story: each step starts from the state the previous one left, so steps can't be
// moved or removed on their own. The third argument of the log-on is the flag read back by
// IsKovaStudioCenter.
TEST_F(SessionCommandsTest, AWholeSessionFromLogOnToLogOff) {
    // Inside OnLoggedOn the user is already there.
    std::string userInCallback;
    // The recorder calls this hook while a callback is running, which shows the state at that
    // moment rather than after the command has finished.
    m_host.inside = [&](const std::string& call) {
        if (call == "OnLoggedOn 0")
            userInCallback = m_services->GetUserId().ToString();
    };
    EXPECT_EQ(Run(CLoggedOnCmd("Ann", 7, true)), Calls{"OnLoggedOn 0"});
    // User number 7 appears as the last part of an otherwise zero id.
    EXPECT_EQ(userInCallback, "{00000000-0000-0000-0000-000000000007}");
    EXPECT_EQ(TakeCopiedText(m_services->GetUserNameCopy()), "Ann");
    EXPECT_TRUE(m_services->IsLoggedOn());
    EXPECT_TRUE(m_services->IsKovaStudioCenter());
    EXPECT_FALSE(m_services->InStudio());
    // The hook holds a reference to a local of this test, so it is removed before later calls, or
    // those from TearDown, could reach it.
    m_host.inside = nullptr;

    // Loaded with the flag false although the log-on gave true, so that the later check can tell
    // which of the two counts.
    EXPECT_EQ(LoadSession(42, "Jam", false), (Calls{"OnEnterSession", "OnSessionLoaded 42"}));
    EXPECT_TRUE(m_services->InStudio());
    EXPECT_EQ(Location(), "obsolete/1/Jam/42/studio");
    EXPECT_EQ(CId(m_services->GetStudioProjectId()), kStudioProject);
    EXPECT_EQ(SessionId(), 42);
    EXPECT_FALSE(m_services->IsKovaStudioCenter()) << "a session's own flag counts";

    // Adding a user only fills the studio's user list; no callback is expected for it.
    EXPECT_EQ(Run(CAddUserCmd(5, "Bob")), Calls{});
    EXPECT_EQ(m_services->GetStudioUserName(5), "Bob");

    // A created session without a project id is reported to the host as a deletion, and the stored
    // id becomes the null id.
    EXPECT_EQ(Run(CSessionCreatedCmd(CId::NoId())), Calls{"OnStudioProjectDeleted"});
    EXPECT_EQ(m_services->GetStudioProjectId(), CVesmarId::NoId());
    // The id is already null here, yet the deletion is still announced: the host is told each
    // time, not only on a change.
    EXPECT_EQ(Run(CSessionDeletedCmd()), Calls{"OnStudioProjectDeleted"});

    const CId first(0, 0, 1, 1), second(0, 0, 1, 2), kept(0, 0, 1, 3);
    // User 5 takes the first and the second object with an object of user 7 set in between, so the
    // drop has to pick by holder and not take a run of neighbours.
    m_services->SetObjectOwner(5, first);
    m_services->SetObjectOwner(7, kept);
    m_services->SetObjectOwner(5, second);
    // A single call covers both objects: the count 2, the two ids in the order they were taken,
    // then the null id. The object of user 7 isn't named.
    EXPECT_EQ(Run(CDropUserCmd(5)), Calls{"OnOwnershipChanged 2 " + first.ToString() + " " +
                                          second.ToString() + " " + kNullIdText});
    EXPECT_EQ(m_services->GetStudioUserName(5), "");
    // Owner 0 means that nobody holds the object, while the object of user 7 keeps its holder.
    EXPECT_EQ(m_services->GetObjectOwner(first), 0);
    EXPECT_EQ(m_services->GetObjectOwner(kept), 7);

    // The recorder writes the code as hexadecimal digits without a prefix. The text isn't part of
    // the call; the host fetches it as the last error text.
    EXPECT_EQ(Run(CLoadSessionFailedCmd(0x88140120, "No room")),
              Calls{"OnLoadSessionFailed 88140120"});
    EXPECT_EQ(TakeCopiedText(m_services->GetLastErrorTextCopy()), "No room");
    EXPECT_EQ(SessionId(), 42) << "a failed load leaves the session";

    EXPECT_EQ(Run(CLoadSessionRequestCmd(3)), Calls{"OnLoadSessionRequest 3"});

    EXPECT_EQ(Run(CLeaveSessionCmd()), Calls{"OnLeaveSession"});
    EXPECT_EQ(m_services->GetCurrentSessionInfo(), nullptr);
    EXPECT_FALSE(m_services->InStudio());

    // The session was left one step earlier, so no OnLeaveSession comes before the log-off this
    // time.
    EXPECT_EQ(Run(CLoggedOffCmd("bye")), Calls{"OnLoggedOff bye"});
    EXPECT_FALSE(m_services->IsLoggedOn());
    EXPECT_FALSE(m_services->InStudio());
    // The reason of a log-off goes to the host in the call and doesn't replace the last error,
    // which is still that of the failed load.
    EXPECT_EQ(TakeCopiedText(m_services->GetLastErrorTextCopy()), "No room");
    // Without a logged-on user there is no id to return, so GetUserId throws instead of giving a
    // null id.
    EXPECT_EQ(vsm::test::ThrownCode([&] { m_services->GetUserId(); }), 0x88140103);
}

// Each row runs on a fresh, logged-on facade: arrange builds the state, command returns the host's
// calls for the step under test, and check reads what is left. Calls made during arrange don't
// count, since Run clears the list first.
TEST_F(SessionCommandsTest, SessionEdgeCases) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::function<Calls()> command;
        Calls calls;
        std::function<void()> check;
    } cases[] = {
        {"a load without a session keeps nothing and tells nobody",
         [] {},
         [&] { return LoadSession(0, "Lobby", false); },
         {},
         [&] {
             EXPECT_TRUE(m_services->IsKovaStudioCenter()) << "flag of the log-on kept";
             EXPECT_FALSE(m_services->InStudio());
             EXPECT_EQ(m_services->GetCurrentSessionInfo(), nullptr);
             // The room name is taken over even with session id 0, but the place doesn't count as
             // a studio.
             EXPECT_EQ(Location(), "obsolete/1/Lobby/0/-");
         }},
        {"a second session replaces the first",
         [&] { LoadSession(42, "Jam", true); },
         [&] { return LoadSession(43, "Jam 2", true); },
         {"OnEnterSession", "OnSessionLoaded 43"},
         [&] { EXPECT_EQ(SessionId(), 43); }},
        {"log-off inside a session leaves it first",
         [&] { LoadSession(42, "Jam", true); },
         [&] { return Run(CLoggedOffCmd("bye")); },
         {"OnLeaveSession", "OnLoggedOff bye"},
         [&] { EXPECT_EQ(m_services->GetCurrentSessionInfo(), nullptr); }},
        {"log-off without a host keeps the session's description",
         [&] {
             LoadSession(42, "Jam", true);
             // Only this interface is taken away; the others stay attached. The empty list
             // expected below thus also shows that neither the leave nor the log-off reaches the
             // host by another way.
             m_services->SetNotifications(nullptr);
         },
         [&] { return Run(CLoggedOffCmd("bye")); },
         {},
         [&] {
             // The description of session 42 outlasts the log-off here, although the user is
             // logged off and no longer in the studio. With a host attached it would be gone, as
             // the row before shows.
             EXPECT_EQ(SessionId(), 42);
             EXPECT_FALSE(m_services->IsLoggedOn());
             EXPECT_FALSE(m_services->InStudio());
         }},
        {"session created while receiving posts",
         [&] {
             LoadSession(42, "Jam", true);
             // Receiving makes the difference: the project id is taken over without
             // OnStudioProjectCreated, which the host does get outside a studio.
             m_services->SetPostReceiveEnabled(true);
         },
         [&] { return Run(CSessionCreatedCmd(kStudioProject)); },
         {},
         [&] { EXPECT_EQ(CId(m_services->GetStudioProjectId()), kStudioProject); }},
        {"session deleted while receiving posts",
         [&] {
             LoadSession(42, "Jam", true);
             // The id becomes null in silence while receiving; with receiving off, the same
             // command calls OnStudioProjectDeleted.
             m_services->SetPostReceiveEnabled(true);
         },
         [&] { return Run(CSessionDeletedCmd()); },
         {},
         [&] { EXPECT_EQ(m_services->GetStudioProjectId(), CVesmarId::NoId()); }},
        {"the user's log-off while receiving drops the received project",
         [&] { ReceiveProject(); },
         [&] { return Run(CLoggedOffCmd("")); },
         {"OnLeaveSession", "OnLoggedOff"},
         [&] { ExpectProjectDropped(); }},
        {"leaving while receiving drops the project and the cache root",
         [&] { ReceiveProject(); },
         [&] { return Run(CLeaveSessionCmd()); },
         {"OnLeaveSession"},
         [&] {
             ExpectProjectDropped();
             // ReceiveProject had set the root to the temporary folder, so an empty path proves
             // that leaving cleared it.
             EXPECT_EQ(CCacheServices::GetCacheRoot().GetPath(), std::string());
         }},
        {"session created outside a studio",
         [] {},
         [&] { return Run(CSessionCreatedCmd(kStudioProject)); },
         {"OnStudioProjectCreated"},
         [] {}},
        {"a user added twice keeps the later name",
         [&] { Run(CAddUserCmd(5, "Bob")); },
         [&] { return Run(CAddUserCmd(5, "Robert")); },
         {},
         [&] { EXPECT_EQ(m_services->GetStudioUserName(5), "Robert"); }},
        {"a user who holds nothing leaves quietly",
         [&] { Run(CAddUserCmd(5, "Bob")); },
         [&] { return Run(CDropUserCmd(5)); },
         {},
         [&] { EXPECT_EQ(m_services->GetStudioUsers().count(5), 0u); }},
        {"a failed session download",
         [] {},
         [&] { return Run(CSessionDownloadFailedCmd(0x88140121)); },
         {"OnSessionDownloadFailed 88140121"},
         [] {}},
        {"a host without the session interfaces",
         [&] {
             // With both interfaces gone the load makes no call, but the session is entered all
             // the same: the state doesn't depend on a host listening.
             m_services->SetNotifications(nullptr);
             m_services->SetNotifications3(nullptr);
         },
         [&] { return LoadSession(42, "Jam", true); },
         {},
         [&] { EXPECT_EQ(SessionId(), 42); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old facade destroys its queue with itself, so m_queue dangles from here until the
        // next line. The new queue has to exist before the new facade is built, as in the fixture.
        delete m_services;
        m_queue = new vsm::test::CRecordingEventQueue;
        m_services = new CVsmServices;
        Attach(&m_host);
        // Logs on with the flag true, which the first row relies on when it expects the log-on's
        // flag to be kept.
        Run(CLoggedOnCmd("Ann", 7, true));
        c.arrange();
        EXPECT_EQ(c.command(), c.calls);
        c.check();
    }
}

// A control application lost while the host waits on it: each request in
// flight ends with its own failure before the log-off, the logon the host
// launched it for included; a request already answered is not failed again,
// and a program replaced by another leaves the logon to the new one.
TEST_F(SessionCommandsTest, EachRequestInFlightFailsWhenTheControlApplicationIsLost) {
    // A small program that ends at once stands for the control application, so launching works and
    // no answer to the logon ever comes from it.
    GetPreferences()->SetString("VesmarControl", "ExePath", "/bin/true");
    const auto launched = [&] { m_services->LaunchVesmarControl(); };
    const auto loggedOn = [&] { Run(CLoggedOnCmd("Ann", 7, true)); };
    const std::string ended = "Vesmar Control ended.";
    const struct {
        const char* what;
        std::function<void()> arrange;
        // The kind of loss decides what the host is told: Ended and Silent bring different failure
        // codes and texts, and Replaced brings nothing for a logon under way.
        PeerLoss loss;
        Calls calls;
    } cases[] = {
        {"a logon under way", launched, PeerLoss::Ended, {"OnLoggedOff " + ended}},
        {"a logon under way, the program replaced", launched, PeerLoss::Replaced, {}},
        {"a logon ended by a log-off",
         [&] {
             // The logon is answered and then ended by a log-off, so nothing is left in flight and
             // the loss is silent.
             launched();
             loggedOn();
             Run(CLoggedOffCmd("bye"));
         },
         PeerLoss::Ended,
         {}},
        {"a session load",
         [&] {
             loggedOn();
             // The request to the control application, not the fixture's LoadSession. Left
             // unanswered, it must fail first, and the log-off follows.
             m_services->LoadSession(42);
         },
         PeerLoss::Ended,
         {"OnLoadSessionFailed 84140100", "OnLoggedOff " + ended}},
        {"the load-session dialog",
         [&] {
             loggedOn();
             m_services->RequestLoadSession(nullptr);
         },
         PeerLoss::Silent,
         {"OnLoadSessionFailed 88040101",
          "OnLoggedOff Vesmar Control did not answer in time and is no longer used."}},
        {"the create-session dialog",
         [&] {
             loggedOn();
             CVsmSessionInfo info("New", 44100, 16);
             // A create request in flight fails through OnLoadSessionFailed, the same callback as
             // a load.
             m_services->RequestCreateSession(&info, nullptr);
         },
         PeerLoss::Ended,
         {"OnLoadSessionFailed 84140100", "OnLoggedOff " + ended}},
        {"a session load answered",
         [&] {
             loggedOn();
             m_services->LoadSession(42);
             // The fixture's helper plays the answer to the request above. The session is now
             // entered, so the loss brings OnLeaveSession instead of a load failure.
             LoadSession(42, "Jam", false);
         },
         PeerLoss::Ended,
         {"OnLeaveSession", "OnLoggedOff " + ended}},
        {"a session load refused",
         [&] {
             loggedOn();
             m_services->LoadSession(42);
             // The refusal has already told the host of the failure, and no session was entered.
             // Only the log-off is left to report.
             Run(CLoadSessionFailedCmd(0x88140120, "No room"));
         },
         PeerLoss::Ended,
         {"OnLoggedOff " + ended}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delete m_services;
        m_queue = new vsm::test::CRecordingEventQueue;
        m_services = new CVsmServices;
        Attach(&m_host);
        c.arrange();
        // The loss is reported by a direct call and its callbacks arrive before it returns, so the
        // list is cleared by hand here and compared without a dispatch.
        m_host.calls.clear();
        m_services->OnControlApplicationLost(c.loss);
        EXPECT_EQ(m_host.calls, c.calls);
        EXPECT_FALSE(m_services->IsLoggedOn());
    }
}

namespace {

// What the library asks its control application when receiving is turned on
// again: a reload of the whole session, or receiving alone. Recorded in order
// from here on.
std::vector<int32_t> g_reloadAndReceiveRequests;

// Takes over the two requests the library sends to itself in these tests. The handler has to be a
// plain function without captures, hence the list outside it. Called in each test that needs it,
// after SetUp, because TearDown deletes the messenger. The returned reference stays valid; callers
// clear the list just before the step they watch.
std::vector<int32_t>& RecordReloadAndReceiveRequests() {
    g_reloadAndReceiveRequests.clear();
    IMessenger* messenger = IMessenger::GetMessenger();
    for (const int32_t code : {MSG_RELOAD_PROJECT, MSG_ENABLE_POST_RECEIVE})
        messenger->RegisterForMsg(code, HANDLER_SERVER_COMMUNICATION,
                                  MsgCallback(+[](CVsmMsg* block) -> int32_t {
                                      // The code is read before the block is freed; the handler
                                      // owns the block and has to free it.
                                      g_reloadAndReceiveRequests.push_back(block->code);
                                      CVsmMsg::Free(block);
                                      return VSM_OK;
                                  }));
    return g_reloadAndReceiveRequests;
}

} // namespace

// A log-off the user did not ask for (the control application names its
// reason: a lost link, a refused rejoin) and a lost control application keep
// the received project with the user's work. Loading the session again is the
// user's choice; receiving again then loads the whole session into the kept
// project, never in its place, and afresh when no project had arrived.
TEST_F(SessionCommandsTest, AnUnaskedLogOffKeepsTheProjectAndReceivingAgainLoadsTheSessionIntoIt) {
    std::vector<int32_t>& sent = RecordReloadAndReceiveRequests();
    const struct {
        const char* what;
        // Whether the session's project is in place before the loss. Without it there is nothing
        // to keep, so the last row has kept as false.
        bool projectArrived;
        std::function<void()> lose;
        bool kept;
    } cases[] = {
        {"a refused rejoin's log-off", true,
         [&] { Run(CLoggedOffCmd("The server no longer knows this session.")); }, true},
        {"a lost control application", true,
         [&] { m_services->EndWorkOfLostControlApplication(PeerLoss::Ended); }, true},
        {"a control application lost before the project arrived", false,
         [&] { m_services->EndWorkOfLostControlApplication(PeerLoss::Ended); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delete m_services;
        m_queue = new vsm::test::CRecordingEventQueue;
        m_services = new CVsmServices;
        Attach(&m_host);
        Run(CLoggedOnCmd("Ann", 7, true));
        LoadSession(42, "Jam", true);
        m_services->SetPostReceiveEnabled(true);
        if (c.projectArrived) {
            m_project = new CVqsProject;
            CVqsProject::SetActiveProject(m_project);
            // Gives the session the id of the project that arrived, so the session and the active
            // project belong together.
            m_services->SetStudioProjectId(m_project->GetObjectId());
        }
        // Read before the loss, so the second load can name the same project: the arrived
        // project's id, or kStudioProject when none had arrived.
        const CId studioProject = CId(m_services->GetStudioProjectId());
        // Emptied so that the check after the loss sees only events the loss itself would queue,
        // such as a delete of the project.
        m_queue->pending.clear();
        c.lose();
        EXPECT_FALSE(m_services->IsLoggedOn());
        EXPECT_FALSE(m_services->HasQueuedProjectChange());
        EXPECT_TRUE(m_queue->pending.empty());

        Run(CLoggedOnCmd("Ann", 7, true));
        // Built by hand because the LoadSession helper always passes kStudioProject, while this
        // load must name the project remembered above.
        CVsmSessionInfo info("Jam", 44100, 16);
        info.Data().sessionId = 42;
        Run(CLoadSessionCmd(&info, studioProject, true));
        // Requests sent by the first round of receiving are dropped; only those of turning it on
        // again are compared.
        sent.clear();
        m_services->EnablePostReceive();
        // The requests wait in the queue until this dispatch hands them to the recording handlers.
        vsm::platform::dispatchPendingMessages();
        // Exactly one request is expected: the reload of the whole session, without a separate one
        // to receive alone.
        EXPECT_EQ(sent, std::vector<int32_t>{MSG_RELOAD_PROJECT}) << "the session is not loaded";
        // A change is due only for a project that arrived and isn't kept. For the rows above that
        // gives true && !true or false && !false, so false each time: the reload must not queue a
        // replacement.
        EXPECT_EQ(m_services->HasQueuedProjectChange(), c.projectArrived && !c.kept);
        // In the row without a project, m_project still points to the one made in the row before,
        // so it can't be compared there.
        if (c.kept) {
            EXPECT_EQ(CVqsProject::GetActiveProject(), m_project);
        }
    }
}

// The project kept by an unasked log-off or a lost control application is the
// session's it was kept in: joining another session loads that session's
// project, as a user's own change of session does, and never leaves the kept
// one in place to be posted into a session it is no part of.
TEST_F(SessionCommandsTest, AProjectKeptInOneSessionIsNotKeptIntoAnother) {
    std::vector<int32_t>& sent = RecordReloadAndReceiveRequests();
    const struct {
        const char* what;
        std::function<void()> lose;
    } cases[] = {
        {"a refused rejoin's log-off",
         [&] { Run(CLoggedOffCmd("The server no longer knows this session.")); }},
        {"a lost control application",
         [&] { m_services->EndWorkOfLostControlApplication(PeerLoss::Ended); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delete m_services;
        m_queue = new vsm::test::CRecordingEventQueue;
        m_services = new CVsmServices;
        Attach(&m_host);
        Run(CLoggedOnCmd("Ann", 7, true));
        LoadSession(42, "Jam", true);
        m_services->SetPostReceiveEnabled(true);
        m_project = new CVqsProject;
        CVqsProject::SetActiveProject(m_project);
        m_services->SetStudioProjectId(m_project->GetObjectId());
        c.lose();

        Run(CLoggedOnCmd("Ann", 7, true));
        CVsmSessionInfo info("Other", 44100, 16);
        info.Data().sessionId = 43;
        // Another session id and another project id than those of the kept project, which is what
        // makes it foreign to this session.
        Run(CLoadSessionCmd(&info, CId(0x55, 0x66, 0x77, 0x88), true));
        sent.clear();
        m_queue->pending.clear();
        m_services->EnablePostReceive();
        vsm::platform::dispatchPendingMessages();
        EXPECT_EQ(sent, std::vector<int32_t>{MSG_RELOAD_PROJECT}) << "the session is not loaded";
        // The counterpart of the previous test: the reload request is the same, but here a project
        // change must be queued, so that the kept project gives way.
        EXPECT_TRUE(m_services->HasQueuedProjectChange()) << "the other session's project stays";
    }
}

TEST_F(SessionCommandsTest, ALoadRequestWithoutTheHostsSayFailsAndTheNextCommandRuns) {
    ScopedTestLog log;
    // OnLoadSessionRequest comes through this interface. Without it the command can't be answered
    // by the host and fails.
    m_services->SetNotifications3(nullptr);
    // Both blocks wait in the queue; the first one's failure does not stop
    // the second.
    CLoadSessionRequestCmd(3).Send();
    CAddUserCmd(5, "Bob").Send();
    vsm::platform::dispatchPendingMessages();
    EXPECT_EQ(m_services->GetStudioUserName(5), "Bob");
    // The failure reaches neither the sender nor the host; its code in the log is the only trace
    // to check.
    EXPECT_NE(log.Text().find("88140103"), std::string::npos) << log.Text();
}

TEST_F(SessionCommandsTest, AHostMayDeleteTheServicesInsideACallback) {
    Run(CLoggedOnCmd("Ann", 7, true));
    LoadSession(42, "Jam", true);
    m_services->SetPostReceiveEnabled(true);
    m_host.inside = [&](const std::string& call) {
        // Tests for the start of the text, because the recorded call carries the reason after the
        // name, as in "OnLoggedOff bye".
        if (call.rfind("OnLoggedOff", 0) == 0) {
            delete m_services;
            m_services = nullptr;
        }
    };
    CLoggedOffCmd("bye").Send();
    // Queued before the dispatch, so it is handled after the services are gone and must find no
    // instance without failing.
    CAddUserCmd(5, "Bob").Send();
    // Clearing after the sends loses nothing, since the callbacks come only with the dispatch.
    m_host.calls.clear();
    vsm::platform::dispatchPendingMessages();
    EXPECT_EQ(m_host.calls, (Calls{"OnLeaveSession", "OnLoggedOff bye"}));
    EXPECT_EQ(CVsmServices::GetInstance(), nullptr);
}

// Every callback of the four notification interfaces that a command makes: a
// host may delete the services inside it, and nothing of them is touched
// afterwards (the sanitizer build sees any use after the delete). The calls
// are compared by name; the host deletes in the last one named.
TEST_F(SessionCommandsTest, NothingOfTheServicesIsTouchedAfterTheHostDeletedThem) {
    const CId held(0, 0, 1, 1);
    // No asset with this id is ever made here, so a finished download has nothing to go to and is
    // reported as failed.
    const CId asset(0, 0, 2, 1);
    const auto loggedOn = [&] { Run(CLoggedOnCmd("Ann", 7, true)); };
    const auto inSession = [&] {
        Run(CLoggedOnCmd("Ann", 7, true));
        LoadSession(42, "Jam", true);
    };
    // Builds the block an ownership command reads: the count 1, then the id. The position is reset
    // because writing leaves it at the end. The shared pointer keeps the buffer alive through the
    // statement that sends the command.
    const auto idList = [](const CId& id) {
        auto ids = std::make_shared<CPersistentMemoryBuffer>(64);
        *ids << int32_t{1} << id;
        ids->ResetPosition();
        return ids;
    };
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> send;
        // The names expected in order. The host deletes the services in the last one, so a further
        // call after it would make the list too long and fail the row.
        Calls calls;
    } cases[] = {
        {"inside OnLoggedOn", [] {}, [] { CLoggedOnCmd("Ann", 7, true).Send(); }, {"OnLoggedOn"}},
        {"inside OnLoggedOff", loggedOn, [] { CLoggedOffCmd("bye").Send(); }, {"OnLoggedOff"}},
        {"inside OnEnterSession",
         loggedOn,
         [] {
             // This description is gone before the dispatch, so the sent block has to carry its
             // own copy of it.
             CVsmSessionInfo info("Jam", 44100, 16);
             info.Data().sessionId = 42;
             CLoadSessionCmd(&info, kStudioProject, true).Send();
         },
         {"OnEnterSession"}},
        {"inside OnSessionLoaded",
         loggedOn,
         [] {
             CVsmSessionInfo info("Jam", 44100, 16);
             info.Data().sessionId = 42;
             CLoadSessionCmd(&info, kStudioProject, true).Send();
         },
         {"OnEnterSession", "OnSessionLoaded"}},
        {"inside OnLeaveSession of a log-off",
         [&] {
             loggedOn();
             ReceiveProject();
         },
         [] { CLoggedOffCmd("bye").Send(); },
         {"OnLeaveSession"}},
        {"inside OnLeaveSession",
         [&] {
             loggedOn();
             ReceiveProject();
         },
         [] { CLeaveSessionCmd().Send(); },
         {"OnLeaveSession"}},
        {"inside OnStudioProjectCreated",
         loggedOn,
         [] { CSessionCreatedCmd(kStudioProject).Send(); },
         {"OnStudioProjectCreated"}},
        {"inside OnStudioProjectDeleted",
         inSession,
         [] { CSessionDeletedCmd().Send(); },
         {"OnStudioProjectDeleted"}},
        {"inside OnLoadSessionFailed",
         inSession,
         [] { CLoadSessionFailedCmd(0x88140120, "No room").Send(); },
         {"OnLoadSessionFailed"}},
        {"inside OnLoadSessionRequest",
         inSession,
         [] { CLoadSessionRequestCmd(3).Send(); },
         {"OnLoadSessionRequest"}},
        {"inside OnSessionDownloadFailed",
         inSession,
         [] { CSessionDownloadFailedCmd(0x88140121).Send(); },
         {"OnSessionDownloadFailed"}},
        {"inside OnPermissionsChanged",
         inSession,
         [] { CPermissionsChangedCmd(PermissionLevel(3), 7, 42).Send(); },
         {"OnPermissionsChanged"}},
        {"inside OnPostComplete",
         [&] {
             inSession();
             // A post has to be under way for the completion to have something to end.
             m_services->SetPosting(true);
         },
         [] { CPostCompleteCmd(0x88040001, "refused", nullptr).Send(); },
         {"OnPostComplete"}},
        {"inside OnMediaDownloadFailed of a download whose asset is gone",
         inSession,
         [&] { CMediaDownloadedCmd(asset, ASSET_SOURCE_REND_CLASS).Send(); },
         {"OnMediaDownloadFailed"}},
        {"inside OnMediaDownloadFailed",
         inSession,
         [&] { CMediaDownloadFailedCmd(asset, ASSET_SOURCE_REND_CLASS, 0x88140120, "x").Send(); },
         {"OnMediaDownloadFailed"}},
        {"inside OnMediaCompressFailed",
         inSession,
         [&] { CMediaCompressFailedCmd(asset, ASSET_STANDARD_REND_CLASS, 0x8804A004).Send(); },
         {"OnMediaCompressFailed"}},
        {"inside OnMediaDecompressFailed",
         inSession,
         [&] { CMediaDecompressFailedCmd(asset, ASSET_STANDARD_REND_CLASS, 0x8804A004).Send(); },
         {"OnMediaDecompressFailed"}},
        {"inside OnOwnershipChanged",
         [&] {
             loggedOn();
             Run(CAddUserCmd(5, "Bob"));
             // The user must hold something, since dropping one who holds nothing makes no call.
             m_services->SetObjectOwner(5, held);
         },
         [] { CDropUserCmd(5).Send(); },
         {"OnOwnershipChanged"}},
        {"inside OnOwnershipChanged of a new holder",
         [&] {
             loggedOn();
             // Makes the project whose id is sent below. The send step reads m_project only when
             // it runs, which is after this.
             ReceiveProject();
             Run(CAddUserCmd(5, "Bob"));
         },
         [&] { CSetOwnershipCmd(idList(m_project->GetObjectId()).get(), 5).Send(); },
         {"OnOwnershipChanged"}},
        {"inside OnOwnershipRequested",
         [&] {
             inSession();
             m_services->SetPostReceiveEnabled(true);
             // The object is held by user 7, the one logged on as Ann, so the request of user 5 is
             // put to this host.
             m_services->SetObjectOwner(7, held);
         },
         [&] { CRequestOwnershipCmd(idList(held).get(), 5).Send(); },
         {"OnOwnershipRequested"}},
    };
    const auto names = [](const Calls& calls) {
        Calls named;
        // Cuts each call at its first space: "OnLoggedOff bye" becomes "OnLoggedOff". A call
        // without a space is kept whole, because the search then gives the largest position.
        for (const std::string& call : calls)
            named.push_back(call.substr(0, call.find(' ')));
        return named;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Normally null already, as the callback of the row before deleted the services. Going
        // through GetInstance also clears up after a row whose callback never ran.
        delete CVsmServices::GetInstance();
        m_queue = new vsm::test::CRecordingEventQueue;
        m_services = new CVsmServices;
        Attach(&m_host);
        IMessenger* messenger = IMessenger::GetMessenger();
        messenger->SetRemoteWnd(messenger->GetLocalWnd());
        // Must come before arrange: the old hook refers to the name of the finished row. Left in
        // place after the OnLoggedOn row, it would act on the log-on that prepares the next one.
        m_host.inside = nullptr;
        c.arrange();
        const std::string deleteIn = c.calls.back();
        m_host.inside = [&](const std::string& call) {
            // The null test keeps the hook from deleting twice if the named callback came again.
            if (m_services && call.substr(0, call.find(' ')) == deleteIn) {
                delete m_services;
                m_services = nullptr;
            }
        };
        m_host.calls.clear();
        c.send();
        // A command queued behind finds no services either.
        CAddUserCmd(6, "Cy").Send();
        vsm::platform::dispatchPendingMessages();
        EXPECT_EQ(names(m_host.calls), c.calls);
        // Only the hook sets this to null in the loop, so it proves that the deletion happened
        // inside the callback.
        EXPECT_EQ(m_services, nullptr) << "the callback ran";
        EXPECT_EQ(CVsmServices::GetInstance(), nullptr);
    }
    // The last hook refers to a string of the finished loop and must not outlast it.
    m_host.inside = nullptr;
}

} // namespace

#endif
