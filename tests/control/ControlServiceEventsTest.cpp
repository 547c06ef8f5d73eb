// The server's events as the windows show them, through a recording shell
// that answers as the headless application does.
#include "tests/control/ControlFixture.h"

#include "channel/VsmMsgCodes.h"
#include "control/ControlErrors.h"
#include "control/ServicesEventsStub.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/Preferences.h"
#include "persistence/PrefCipher.h"
#include "transactions/TxnErrors.h"
#include "transport/ServerEndpoint.h"

#include <gmock/gmock.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace vsm::test {
namespace {

using Lines = std::vector<std::string>;

// Feeds the control services the events a server would send and compares what the windows were
// told with the exact lines a recording shell kept. Window work is posted, not done at once, so
// nothing appears until the loop runs, through Pump or Shown. Three records are kept apart: the
// shell's log, the calls made on the server communication, and the messages sent to the library.
// Rows of a table share one fixture, so logs and left-over state are cleared between them. Some
// events come from a second thread, to prove that it is freed or held back as it should be.
class ControlServiceEventsTest : public ControlFixture {};

// Each stage says what the logon does or waits for; connecting names the
// server, so that a user or a script sees where it goes.
TEST_F(ControlServiceEventsTest, ConnectionStagesShowTheirTexts) {
    // Stage 2 builds its text from these two preferences, joined as host:port, so both must be set
    // before the loop.
    GetPreferences()->SetString(kServerSection, kServerHostKey, "collab.example.org");
    GetPreferences()->SetLong(kServerSection, kServerPortKey, 8190);
    const struct {
        int32_t stage;
        // An empty list means that the stage leaves the windows alone, as 5 and 0 do. Stages 6 and
        // 7 close the connect dialog and empty the status text.
        Lines shown;
    } cases[] = {
        {1, {"progress Waiting for the server to answer the logon..."}},
        {2, {"progress Connecting to collab.example.org:8190..."}},
        {3, {"progress Locating Session..."}},
        {4, {"progress Joining Session ..."}},
        {5, {}},
        {6, {"close connect", "status 0 []"}},
        {7, {"close connect", "status 0 []"}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        // Without this a stage would also be compared with the lines of the stages before it.
        shell.log.Clear();
        // The event returns 0 for a stage that shows nothing too, so the result says nothing about
        // whether a text appeared.
        EXPECT_EQ(services->OnConnectionState(c.stage), 0);
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(ControlServiceEventsTest, LogonFailuresShowTheirTexts) {
    const struct {
        // Unsigned because the codes have their top bit set and would not fit an int32_t
        // initializer; the cast at the call makes them the signed value the event takes.
        uint32_t error;
        const char* text;
    } cases[] = {
        {0x84140100, "Failed to connect to server."},
        {0x84140115, "Incompatible Software Version"},
        {0x88040105, "Connection Timed Out"},
        {0x88040106, "Invalid username or password."},
        {0x88040125, "Database error"},
        {0x88040133, "User is suspended"},
        {0x84140103, "Unknown Error"},
        // What a server that answers what was not asked leaves.
        {0x84140102, "The server sent an answer this program cannot read."},
        {0x8804012A, "Your account is suspended."},
        {0x88040131, "No account was found for this user name."},
        // A refusal named nowhere above says what the code means.
        {0x88040109, "Insufficient permission to perform action."},
        {0x88040101, "The call to Vesmar Services timed out."},
        // A code without a text of its own.
        {0x8804FFFF, "Unknown Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The logon stores a user name for the failure to clear. Without it the last check would
        // pass on a name that was never set.
        services->Logon("ann", "secret");
        shell.log.Clear();
        services->OnLogonFailed(static_cast<int32_t>(c.error));
        EXPECT_THAT(Shown(), ElementsAre(std::string("logon failed ") + c.text));
        EXPECT_EQ(CVsmControlServices::GetLogonUserName(), "");
    }
}

TEST_F(ControlServiceEventsTest, SessionKeyIsAskedOnlyWhenOneIsNeeded) {
    const struct {
        const char* what;
        // When joining, a check value that is not empty marks the session as encrypted. When
        // creating, it is ignored and the encrypt setting decides.
        std::string checkValue;
        bool creating;
        bool encrypt;
        // Also the event's return value: true says that the question was put, not that a key was
        // given, since a cancelled question returns true as well.
        bool asked;
        // The digit after "ask key" is 1 for a session being created and 0 for one being joined.
        // The brackets hold the check value, of which 300 characters arrive as 255.
        Lines shown;
    } cases[] = {
        {"joining an open session", "", false, false, false, {}},
        {"joining an encrypted session", "0123abcd", false, false, true, {"ask key 0 [0123abcd]"}},
        {"creating an open session", "", true, false, false, {}},
        {"creating an encrypted session", "", true, true, true, {"ask key 1 []"}},
        {"a check value while creating an open one", "0123abcd", true, false, false, {}},
        {"a check value is cut to 255 bytes",
         std::string(300, 'k'),
         false,
         false,
         true,
         {"ask key 0 [" + std::string(255, 'k') + "]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A creation begun by one row would otherwise still be running in the next, and its join
        // would be asked for a key as a creation.
        services->OnLoadSessionFailed(VSM_S_TXN_CANCELLED, "", 0); // ends a creation
        services->SetEncryptNewSession(c.encrypt);
        if (c.creating)
            services->CreateSession("Take 1", 0, 44100, 16);
        Pump();
        shell.log.Clear();
        calls.Clear();
        // Emptied before the question, so that a "CANCEL" found afterwards belongs to this row,
        // and a row that is not asked must leave the key empty.
        SetUnsavedSessionKey(GetPrefCipher(), "");
        // This asks the hub directly, on the thread that also runs the loop. The stub's method of
        // the same name, used in the next test, is the one that blocks a server thread.
        EXPECT_EQ(services->OnSessionKeyNeeded(c.checkValue), c.asked);
        EXPECT_EQ(Shown(), c.shown);
        // The headless answer: an unsaved "CANCEL" key, which the server never
        // hears of, then the wait ends.
        EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), c.asked ? "CANCEL" : "");
        EXPECT_THAT(calls.Matching("facade SetEncryptionKey"), IsEmpty());
    }
}

TEST_F(ControlServiceEventsTest, SessionKeyWaitEndsByTheAnswerOrByLogoff) {
    services->Logon("ann", "secret");
    // The logon gives the facade its sink, so it is read only afterwards. The question must enter
    // through this stub to get the wait that is tested here.
    IVqsControlServicesEvents* stub = facade.sink;
    ASSERT_EQ(stub, &services->GetEventsStub());
    // The order of the rounds matters: the second one logs off, and from then until the next logon
    // a question is answered at once instead of waiting.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        shell.answerKey = answered;
        shell.log.Clear();
        calls.Clear();
        // Written by the server thread and read by the loop's condition on this one, hence atomic.
        std::atomic<bool> done{false};
        std::thread server([&] {
            EXPECT_TRUE(stub->OnSessionKeyNeeded("0123abcd"));
            done = true;
        });
        SetUnsavedSessionKey(GetPrefCipher(), "");
        // The log-off below must meet a question that is already open, so the loop runs until the
        // shell has been asked.
        ASSERT_TRUE(PumpUntil([&] { return !shell.log.Matching("ask key").empty(); }));
        if (!answered) {
            // With no answer given, the server thread must still be blocked after the loop has run
            // for a while. Only then does its later return show that the log-off ended the wait.
            EXPECT_FALSE(PumpUntil([&] { return done.load(); }, 50));
            services->Logoff(false);
        }
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        server.join();
        // The event returns true in both rounds; the key tells them apart. An answer leaves
        // "CANCEL" behind, while a log-off ends the wait without writing a key.
        EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), answered ? "CANCEL" : "");
    }
}

// A join still running when the user logs off or closes asks for the key after
// the log-off released the open question. Nobody answers: the loop that
// would is busy or gone. The question must not hold up the log-off or exit.
TEST_F(ControlServiceEventsTest, AKeyQuestionAfterTheLogOffIsAnsweredAtOnce) {
    // The shell stays silent, so a question that did wait for it would block until something
    // released it.
    shell.answerKey = false;
    // Both ways out are tried, because each must keep later questions from waiting and not just
    // wake the one that is open.
    const std::function<void()> logOffs[] = {[&] { services->ShutDown(); },
                                             [&] { services->Logoff(false); }};
    for (const auto& logOff : logOffs) {
        services->Logon("ann", "secret");
        IVqsControlServicesEvents* stub = facade.sink;
        facade.loggedOn = true;
        // Declared outside the hook on purpose: a future from std::async waits in its destructor,
        // so one local to the hook would hold up the very log-off it is meant to overlap.
        std::future<bool> late;
        // Runs in the middle of the log-off, the moment at which a join still under way would ask
        // for its key. The async policy forces a real thread; a deferred call would not start
        // until get.
        facade.whileLoggingOff = [&] {
            late = std::async(std::launch::async,
                              [stub] { return stub->OnSessionKeyNeeded("0123abcd"); });
        };
        logOff();
        // The hook refers to this round's future and stub, so it must not be left in place for a
        // later log-off, such as the one at the end of the test.
        facade.whileLoggingOff = nullptr;
        // Proves that the log-off ran the hook; waiting on a future without a shared state is
        // undefined.
        ASSERT_TRUE(late.valid());
        // This thread runs no loop while it waits, so an answer that needed the loop could not
        // arrive. Ready therefore means that the stub answered by itself.
        const bool answered = late.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // A failed round must still free the asking thread, or the future's destructor would wait
        // for it when the assertion leaves the test.
        if (!answered)
            services->ReleaseEventWait();
        ASSERT_TRUE(answered);
        // As a cancelled dialog: asked, no key given.
        EXPECT_TRUE(late.get());
        EXPECT_THAT(shell.log.Matching("ask key"), IsEmpty());
    }

    // After the next logon the question waits for the user again.
    services->Logon("ann", "secret");
    IVqsControlServicesEvents* stub = facade.sink;
    std::future<bool> question =
        std::async(std::launch::async, [stub] { return stub->OnSessionKeyNeeded("0123abcd"); });
    ASSERT_TRUE(PumpUntil([&] { return !shell.log.Matching("ask key").empty(); }));
    // The new logon has made questions wait again, so this one must still be pending although the
    // shell has already been asked. The log-off then ends it without the loop running.
    EXPECT_EQ(question.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    services->Logoff(false);
    EXPECT_EQ(question.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(ControlServiceEventsTest, LoadFailuresByCode) {
    const std::string box = "box [Session Load Failed] ok Gone";
    const struct {
        const char* what;
        // Set when the library loads sessions itself. The box is then left out, but a session that
        // is gone is still taken off the recent and favorite lists.
        bool sessionRequests;
        uint32_t error;
        std::string deferredUrl;
        Lines shown;
    } cases[] = {
        {"the user cancelled", false, 0x00040103, "", {}},
        {"a failure", false, 0x88040101, "", {box}},
        {"the session is gone", false, 0x88040100, "", {"recent - 77", "favorite - 77 2", box}},
        {"the session is gone while the library loads sessions",
         true,
         0x88040100,
         "",
         {"recent - 77", "favorite - 77 2"}},
        {"deferred: the page opens after the box",
         false,
         0x88040138,
         "https://127.0.0.1/why",
         {box, "url https://127.0.0.1/why"}},
        {"deferred to a file: nothing opens", false, 0x88040138, "file:///etc/passwd", {box}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts over, because the library's request to load sessions and a kept address
        // would otherwise reach into the next row.
        StartServices();
        if (c.sessionRequests)
            services->UseSessionRequests();
        // The address comes in an event of its own ahead of the failure. The services must hold on
        // to it until a failure with the deferred code asks for the page.
        services->OnNamedUrl("DEFERRED", c.deferredUrl);
        Pump();
        shell.log.Clear();
        // 77 is the id that the list lines name. Only the code for a session that is gone removes
        // it; after other failures the session may still be there, so the lists stay as they are.
        services->OnLoadSessionFailed(static_cast<int32_t>(c.error), "Gone", 77);
        // The deferred address is no button's.
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(ControlServiceEventsTest, StatusTextIsCutAtACharacterBoundary) {
    services->OnStatusText(std::string(400, 's'), true);
    // 254 bytes, then a two-byte character that would end past byte 255.
    services->OnStatusText(std::string(254, 'a') + "\xC3\xA9", false);
    // The limit is 255 bytes: 400 letters keep 255. The second text has 254 + 2 = 256 bytes, and a
    // cut at 255 would leave half a character, so the whole character goes and 254 bytes stay.
    EXPECT_THAT(Shown(), ElementsAre("status 1 [" + std::string(255, 's') + "]",
                                     "status 0 [" + std::string(254, 'a') + "]"));
}

TEST_F(ControlServiceEventsTest, FailedReconnectOffersTheNextOnATimer) {
    // Opens the task that the failure below has to end. A task that is not running has no text,
    // which the handler reports as nullopt.
    services->OnReconnecting();
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(PROGRESS_TASK_RECONNECTING),
              "Reconnecting...");
    EXPECT_EQ(services->OnReconnectFailed(60), 0);
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(PROGRESS_TASK_RECONNECTING),
              std::nullopt);
    // The timer belongs to the window, so the 60 passed to the event reaches the shell only when
    // the loop runs.
    Pump();
    ASSERT_EQ(shell.reconnectTimer, 60);
    // Setting the timer must not reconnect by itself; the facade is called only when the timer's
    // own request comes.
    EXPECT_THAT(calls.Lines(), IsEmpty());
    // The test's timer fires.
    services->Reconnect();
    EXPECT_THAT(calls.Lines(), ElementsAre("facade Reconnect"));
}

TEST_F(ControlServiceEventsTest, LostConnectionShowsItsTextThenLogsOff) {
    const struct {
        uint32_t error;
        const char* text;
    } cases[] = {
        {0x8804012D, "The session was modified while you were disconnected.  \nTo Continue "
                     "working, reconnect and load the session again."},
        // Collaboration is the control application's, not the delivery's.
        {0x84140105, "VesmarControl has lost its connection to the server.  Please logon again "
                     "to restore the connection"},
        {0x84140102, "The server sent a message this program cannot read, so the connection was "
                     "closed.  Please logon again to restore the connection"},
        {0x88040100, "The server no longer knows this session, so it cannot be rejoined.  Please "
                     "logon again and load a session."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        shell.log.Clear();
        calls.Clear();
        // The library is told of a log-off only while the facade reports a logon, so each case
        // needs the flag.
        facade.loggedOn = true;
        // From a server thread, which goes on without waiting for the box.
        std::thread server([&] { services->OnConnectionLost(static_cast<int32_t>(c.error)); });
        server.join();
        // The server thread has returned and still nothing was sent: the box and the log-off both
        // wait for the loop, which Shown runs next.
        EXPECT_THAT(calls.Lines(), IsEmpty());
        const Lines shown = Shown();
        // Stops here if lines are missing, since the next two checks read by index.
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0], std::string("box [Network Error] ok ") + c.text);
        EXPECT_EQ(shown[1], "command 32773");
        EXPECT_THAT(calls.Lines(), ElementsAre("facade Logoff"));
        // Exactly one message is required before its block is read by index.
        ASSERT_EQ(peer.codes(), std::vector<int32_t>{MSG_LOGGED_OFF});
        // The library hears why: a log-off the user did not ask for.
        const std::vector<uint8_t> block = peer.blocks()[0];
        // The reason starts 16 bytes into the block and is read up to its terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 16), c.text);
        peer.clear();
    }
    // The user's own log-off afterwards names no reason.
    facade.loggedOn = true;
    // A reason must be used up by the log-off it belongs to. If it were kept, the library would
    // take the user's own log-off for a lost connection.
    services->Logoff(true);
    ASSERT_EQ(peer.codes(), std::vector<int32_t>{MSG_LOGGED_OFF});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(peer.blocks()[0].data()) + 16), "");
}

// The server logs this logon off (the account logged on elsewhere) and the
// main window logs off: the library hears the server's reason, never the
// empty one of the user's own log-off, after which it would drop the project.
TEST_F(ControlServiceEventsTest, ARemoteLogOffGivesTheLibraryTheServersReason) {
    const struct {
        std::string reason;
        // A reason of nothing but white space counts as none and gets the general sentence. A long
        // one is cut, here from 400 characters to 255.
        std::string told;
    } cases[] = {
        {"Logged on elsewhere", "Logged on elsewhere"},
        {"", "The server logged you off."},
        {" \t\r\n", "The server logged you off."},
        {std::string(400, 'x'), std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        facade.loggedOn = true;
        // From the server's thread, before the log-off is posted.
        std::thread server([&] { services->OnRemoteLogoff(c.reason); });
        // The loop does not run between the event and the log-off, so the event has to store its
        // reason at once. Posted as window work, it would come too late for the message.
        server.join();
        services->Logoff(true);
        ASSERT_EQ(peer.codes(), std::vector<int32_t>{MSG_LOGGED_OFF});
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(peer.blocks()[0].data()) + 16), c.told);
        peer.clear();
    }
    // The user's own log-off afterwards names none.
    facade.loggedOn = true;
    services->Logoff(true);
    ASSERT_EQ(peer.codes(), std::vector<int32_t>{MSG_LOGGED_OFF});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(peer.blocks()[0].data()) + 16), "");
}

TEST_F(ControlServiceEventsTest, OneBrowserAtATime) {
    services->RequestLoadSessionWithFolderAndFormat(3, 4, 44100, 16, "Open");
    // Ignored while the first is open.
    services->RequestLoadSession("Again");
    services->RequestCreateSession("Take 2", 0, 0, 0, "New");
    services->RequestEditPermissions("Edit");
    services->ClearBrowser();
    // The refused requests were dropped, not queued: of five requests only the first and this one
    // show a line, and the first "Take 2" does not come back once the browser is free.
    services->RequestCreateSession("Take 2", 0, 0, 0, "New");
    EXPECT_THAT(Shown(), ElementsAre("browser 3 4 Open 44100 16", "create dialog Take 2 New"));
    // The user closed it: the library hears of it.
    services->ClearBrowser();
    services->CancelRequest();
    EXPECT_THAT(calls.Lines(), ElementsAre("facade ResetSessionCreation"));
    services->RequestLoadSession("Open");
    // A plain request names neither folder nor format, so the line carries the defaults: 0 and -1
    // before the title, -1 and -1 after it.
    EXPECT_EQ(Shown().back(), "browser 0 -1 Open -1 -1");
}

TEST_F(ControlServiceEventsTest, WindowWorkKeepsTheOrderOfTheEvents) {
    // All seven events are sent and the thread is joined before the loop runs, so the order seen
    // is that of the queue and not of chance timing.
    std::thread server([&] {
        services->OnStatusText("Posting", true);
        services->OnChatText("ann: hi\r\n");
        services->OnPrivateChatText(9, "bob: psst\r\n");
        services->OnMessagesAvailable(2);
        services->OnNamedUrl("HELP", "https://127.0.0.1/help");
        services->OnServerMessage("Update ready", "https://127.0.0.1/update", true);
        services->OnStatusText("", false);
    });
    server.join();
    // One event can give several lines, which must stay together: the help address goes to two
    // places, and the accepted message shows its box before its page.
    EXPECT_THAT(Shown(),
                ElementsAre("status 1 [Posting]", "chat ann: hi\r\n", "private 9 bob: psst\r\n",
                            "messages 1", "help https://127.0.0.1/help",
                            "target HELP [https://127.0.0.1/help]", "box [] okcancel Update ready",
                            "url https://127.0.0.1/update", "status 0 []"));
}

TEST_F(ControlServiceEventsTest, ServerMessageOpensOnlyWebPagesTheUserAccepted) {
    const struct {
        const char* url;
        BoxAnswer answer;
        // A page opens only if the box was accepted and the address begins with http or https, in
        // capitals or not, and holds no space. An empty address opens nothing.
        bool opened;
    } cases[] = {
        {"https://127.0.0.1/update", BOX_OK, true},
        {"HTTP://127.0.0.1/update", BOX_OK, true},
        {"https://127.0.0.1/update", BOX_CANCEL, false},
        {"file:///etc/passwd", BOX_OK, false},
        {"javascript:alert(1)", BOX_OK, false},
        {"https://127.0.0.1/a b", BOX_OK, false},
        {"", BOX_OK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        shell.log.Clear();
        shell.boxAnswer = c.answer;
        services->OnServerMessage("Look", c.url, true);
        Pump();
        // The message box is logged as well, so only the lines for opened pages are counted.
        EXPECT_EQ(shell.log.Matching("url ").size(), c.opened ? 1u : 0u);
    }
}

TEST_F(ControlServiceEventsTest, LoggedOffClosesTheSessionWindowsAndForgetsTheUsers) {
    // Sets up what the log-off has to undo: a known user, an open browser and an open permissions
    // dialog. The user is looked up by 9, the last part of the id.
    services->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 9), "bob"));
    EXPECT_EQ(services->FindUserName(9), "bob");
    services->RequestLoadSession("Open");
    services->EditPermissions(4, 2);
    Pump();
    shell.log.Clear();
    services->OnLoggedOff("elsewhere");
    // Windows close first, then the four link targets and the title are emptied, and the status
    // comes last. The reason passed in is not shown.
    EXPECT_THAT(Shown(), ElementsAre("close browser", "close permissions", "target HOME []",
                                     "target MYVESMAR []", "target THISSTUDIO []",
                                     "target MESSAGES []", "title 0  ", "status 0 [Disconnected]"));
    EXPECT_EQ(services->FindUserName(9), std::nullopt);
}

// The chat hears of a user's coming and going only when the list of users
// changes: a second "entered" for a user already there (a bandmate's new link
// joining before the old one is seen gone) is no return, and a "left" for a
// user never seen tells nobody of a departure.
TEST_F(ControlServiceEventsTest, OnlyARealComingOrGoingReachesTheChat) {
    const struct {
        const char* what;
        std::function<void()> events;
        Lines shown;
    } cases[] = {
        {"entered twice",
         [this] {
             services->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 9), "bob"));
             services->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 9), "bob"));
         },
         {"chat user + 9"}},
        {"left twice",
         [this] {
             services->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 9), "bob"));
             services->OnUserLeft(9);
             services->OnUserLeft(9);
         },
         {"chat user + 9", "chat user - 9"}},
        {"left unseen", [this] { services->OnUserLeft(5); }, {}},
        {"left and back",
         [this] {
             services->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 9), "bob"));
             services->OnUserLeft(9);
             services->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 9), "bob"));
         },
         {"chat user + 9", "chat user - 9", "chat user + 9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list of users. User 9 is still there after "entered twice", so without this
        // the first "entered" of the next row would be a repeat and show nothing.
        services->OnLoggedOff("");
        Pump();
        shell.log.Clear();
        c.events();
        Pump();
        EXPECT_EQ(shell.log.Matching("chat user"), c.shown);
    }
}

TEST_F(ControlServiceEventsTest, ReconnectingTakesEveryUserOffTheChat) {
    // The users join as 9, then 4, but the lines below take them off as 4, then 9: in the order of
    // their ids, not of their arrival.
    services->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 9), "bob"));
    services->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 4), "cy"));
    Pump();
    shell.log.Clear();
    services->OnReconnecting();
    // The reconnecting task is the most important progress: the status bar shows it.
    EXPECT_THAT(Shown(), ElementsAre("target HOME []", "target MYVESMAR []", "target THISSTUDIO []",
                                     "target MESSAGES []", "chat user - 4", "chat user - 9",
                                     "status 1 [Reconnecting...]"));
    EXPECT_EQ(services->FindUserName(4), std::nullopt);
    // The reconnecting task was never ended and the handler is one shared instance, so deleting it
    // keeps the task from showing up in later tests.
    CProgressHandler::DeleteInstance();
}

TEST_F(ControlServiceEventsTest, LoadedSessionBecomesRecentAndTitled) {
    const struct {
        const char* what;
        bool creating;
        // Decides the last digit of the "recent +" line, which says whether the session can be
        // written to: level 1 gives 0, levels 2 and 3 give 1.
        int32_t permissionLevel;
        Lines shown;
    } cases[] = {
        {"read-only", false, 1, {"recent + 2 Take 1 12 3 0", "title 12 Demo Take 1"}},
        {"writable", false, 2, {"recent + 2 Take 1 12 3 1", "title 12 Demo Take 1"}},
        {"created by this user",
         true,
         3,
         {"box [Warning] ok You are creating an empty session.  It contains no data but will be "
          "visible to any users \nwith permissions.  The session will not have an associated "
          "audio application until \nyou or another user posts to it.",
          "recent + 2 Take 1 12 3 1", "title 12 Demo Take 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A creation under way makes the next loaded session count as this user's new one, which
        // puts the warning box ahead of the usual two lines.
        if (c.creating)
            services->CreateSession("Take 1", 3, 44100, 16);
        Pump();
        shell.log.Clear();
        CVsmSessionInfo info("Take 1", 44100, 16);
        info.Data().sessionId = 12;
        info.Data().projectId = 3;
        info.SetProjectName("Demo");
        info.SetPermissionLevel(c.permissionLevel);
        services->OnSessionLoaded(&info);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(services->GetSessionId(), 12);
        EXPECT_EQ(services->GetProjectId(), 3);
    }
    // The permissions dialog is named after what it edits.
    services->EditPermissions(12, 2);
    services->ClearPermissionsDialog();
    services->EditPermissions(3, 1);
    services->ClearPermissionsDialog();
    services->EditPermissions(4, 1);
    Pump();
    EXPECT_THAT(shell.log.Matching("permissions dialog"),
                ElementsAre("permissions dialog 12 2 [Take 1]", "permissions dialog 3 1 [Demo]",
                            "permissions dialog 4 1 []"));
}

TEST_F(ControlServiceEventsTest, FailureBoxesByCode) {
    const struct {
        std::function<void()> event;
        // The title follows the action and the text follows the code; a code without a text for
        // that action gets the action's general sentence. Empty means that no box appears, as for
        // a cancelled view.
        std::string shown;
    } cases[] = {
        {[&] { services->OnCreateProjectFolderFailed(VSM_E_ACCOUNT_SUSPENDED); },
         "box [Create Project Failed] ok You can not create projects, because your account is "
         "suspended."},
        {[&] { services->OnCreateProjectFolderFailed(VSM_E_ACCOUNT_PRIVILEGES); },
         "box [Create Project Failed] ok Your account does not have sufficient privileges to "
         "complete the last action.  To upgrade your account, please click the \"Upgrade "
         "Account\" button in the web interface."},
        {[&] { services->OnCreateProjectFolderFailed(VSM_E_NO_ACCOUNT); },
         "box [Create Project Failed] ok You can not create projects because no account was "
         "found.  If you previously had \nan account, it may have expired or been deleted."},
        {[&] { services->OnCreateProjectFolderFailed(VSM_E_UNKNOWN); },
         "box [Create Project Failed] ok The attempt to create a project folder has failed."},
        {[&] { services->OnGetPermissionsFailed(VSM_E_PERMISSION); },
         "box [List permissions failed] ok You do not have permission to view the selected "
         "permissions"},
        {[&] { services->OnGetPermissionsFailed(VSM_E_UNKNOWN); },
         "box [List permissions failed] ok The attempt to retreive permissions has failed."},
        {[&] { services->OnSetPermissionsFailed(VSM_E_UNKNOWN); },
         "box [Set Permissions Failed] ok The attempt to set permissions has failed."},
        {[&] { services->OnFileSystemViewFailed(VSM_S_TXN_CANCELLED, 5); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        shell.log.Clear();
        c.event();
        // An empty text becomes an empty list, not a list with one empty line, so the row demands
        // that nothing at all is shown.
        EXPECT_EQ(Shown(), c.shown.empty() ? Lines{} : Lines{c.shown});
    }
    // After its box, a failed view no longer holds the browser waiting.
    shell.log.Clear();
    // Checked apart from the table, which holds one line for each event: this failure shows its
    // box and then releases the browser.
    services->OnFileSystemViewFailed(VSM_E_UNKNOWN, 5);
    EXPECT_THAT(
        Shown(),
        ElementsAre("box [] ok The attempt to retrieve a remote file system view has failed.",
                    "view failed"));
    shell.log.Clear();
    // A deleted folder also leaves the favorites, before the box appears. Its line ends in 1 for a
    // project folder, where a lost session's ends in 2.
    services->OnFileSystemViewFailed(VSM_E_OBJECT_DELETED, 5);
    EXPECT_THAT(Shown(),
                ElementsAre("favorite - 5 1",
                            "box [] ok The requested project folder does not exist or has been "
                            "deleted.",
                            "view failed"));
}

TEST_F(ControlServiceEventsTest, WindowWorkLeftBehindByTheHubIsDropped) {
    // The text is queued but the loop has not run when the services are destroyed. Shown then runs
    // it, and work that outlived its owner must do nothing instead of reaching into a dead object.
    services->OnStatusText("late", false);
    services.reset();
    EXPECT_THAT(Shown(), IsEmpty());
}

} // namespace
} // namespace vsm::test
