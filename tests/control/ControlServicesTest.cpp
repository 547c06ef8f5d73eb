// The control services' own operations: logon and log-off, the session
// requests and the folder filter, against a recording server communication,
// events stub and services library.
#include "tests/control/ControlFixture.h"

#include "channel/VsmMsgCodes.h"
#include "foundation/Preferences.h"
#include "foundation/Version.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace vsm::test {
namespace {

// Starts the operations that a window or the library would ask for and checks what they cause:
// calls on the server communication, lines in the shell and message codes for the library. The
// outcome depends on state set beforehand, such as the facade's logged-on flag, the application
// mode, an open session or a browser opened on request. Tests therefore build that state, clear
// the records where the set-up left traces, and then act. Join makes a session current without a
// server, by delivering the event that ends a load.
class ControlServicesTest : public ControlFixture {
protected:
    // Makes the session the current one, as its join does.
    void Join(int32_t sessionId, int32_t projectId) {
        CVsmSessionInfo info("Take 1", 44100, 16);
        info.Data().sessionId = sessionId;
        info.Data().projectId = projectId;
        services->OnSessionLoaded(&info);
        // Loading a session posts lines of its own. The loop must run before the logs are cleared,
        // or those lines would turn up in the test's later checks.
        Pump();
        shell.log.Clear();
        calls.Clear();
    }
};

TEST_F(ControlServicesTest, LogonHandsLowerCasedTextsToTheFacade) {
    // Must exist before the logon, so that it catches the version line written during it.
    ScopedTestLog testLog;
    const std::string versions = "VQS" + GetProductVersion();
    // ASCII letters only: the bytes of other characters stay as they are.
    services->Logon("AnN\xC3\x84", "PaSS");
    // The sink is set before the logon goes out, so no answer can arrive without a receiver.
    // "PaSS" reaches the facade as "pass".
    EXPECT_THAT(calls.Lines(),
                ElementsAre("facade SetEventsSink", "facade Logon ann\xC3\x84 pass " + versions));
    EXPECT_EQ(CVsmControlServices::GetLogonUserName(), "ann\xC3\x84");
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_COLLABORATION);
    EXPECT_THAT(testLog.Text(), HasSubstr("Versions at Logon: " + versions + "."));
    // The facade needs the password, but its typed form must not end up in the log.
    EXPECT_THAT(testLog.Text(), ::testing::Not(HasSubstr("PaSS")));
}

TEST_F(ControlServicesTest, RefusedLogonIsReportedThroughTheFacade) {
    // Here the call itself is refused, with no event from a server. The services pass the code
    // back to the facade to fire, so this failure takes the same road as one reported later.
    facade.logonResult = VSM_E_CANNOT_CONNECT;
    services->Logon("ann", "secret");
    EXPECT_EQ(calls.Lines().back(), "facade FireOnLogonFailed 88040105");
}

TEST_F(ControlServicesTest, LogonWithoutFacadeFailsAsUnknownError) {
    // Without a facade there is nothing to fire the failure through, so the services must show it
    // themselves and clear the user name.
    SetServerCommunication(nullptr);
    services->Logon("ann", "secret");
    EXPECT_THAT(Shown(), ElementsAre("logon failed Unknown Error"));
    EXPECT_EQ(CVsmControlServices::GetLogonUserName(), "");
    EXPECT_THAT(calls.Lines(), IsEmpty());
}

TEST_F(ControlServicesTest, ShutDownTellsTheLibraryOnlyWhenLoggedOn) {
    for (const bool loggedOn : {true, false}) {
        SCOPED_TRACE(loggedOn);
        calls.Clear();
        peer.clear();
        facade.loggedOn = loggedOn;
        EXPECT_TRUE(services->ShutDown());
        // Transactions are cancelled before the log-off, and both calls are made in either round.
        // The logged-on flag decides only whether the library gets its message.
        EXPECT_THAT(calls.Lines(), ElementsAre("facade CancelAllTxns 0", "facade Logoff"));
        EXPECT_EQ(LibraryCodes(),
                  loggedOn ? std::vector<int32_t>{MSG_LOGGED_OFF} : std::vector<int32_t>{});
    }
}

TEST_F(ControlServicesTest, LogoffClearsTheSessionAndTellsTheLibraryOnlyWhenLoggedOn) {
    for (const bool loggedOn : {true, false}) {
        SCOPED_TRACE(loggedOn);
        // Repeated in each round, because the log-off of the round before emptied the name and
        // both ids. Without it the checks for empty values would prove nothing.
        services->Logon("ann", "secret");
        Join(12, 3);
        facade.loggedOn = loggedOn;
        peer.clear();
        services->Logoff(false);
        // Unlike ShutDown, a log-off cancels no transactions. The calls of the logon are not seen
        // here because Join cleared them.
        EXPECT_THAT(calls.Lines(), ElementsAre("facade Logoff"));
        EXPECT_EQ(services->GetSessionId(), 0);
        EXPECT_EQ(services->GetProjectId(), 0);
        EXPECT_EQ(CVsmControlServices::GetLogonUserName(), "");
        EXPECT_EQ(Shown().back(), "title 0  ");
        EXPECT_EQ(LibraryCodes(),
                  loggedOn ? std::vector<int32_t>{MSG_LOGGED_OFF} : std::vector<int32_t>{});
    }
}

TEST_F(ControlServicesTest, LogoffInADeliveryModeDoesNothing) {
    Join(12, 3);
    // A session is loaded and the facade is logged on, so the delivery mode is the one thing left
    // that can hold the log-off back.
    CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    facade.loggedOn = true;
    services->Logoff(false);
    EXPECT_THAT(calls.Lines(), IsEmpty());
    EXPECT_EQ(services->GetSessionId(), 12);
}

TEST_F(ControlServicesTest, GoToSessionLoadsOrLeavesItToTheLibrary) {
    const struct {
        const char* what;
        bool sessionRequests;
        // A browser that the library opened has its choice loaded by the hub, even when the
        // library has otherwise asked to get the requests.
        bool hostBrowser;
        bool sessionOpen;
        std::vector<std::string> expected;
        std::vector<int32_t> libraryCodes;
    } cases[] = {
        {"the hub loads", false, false, false, {"facade LoadSession 108 20 12"}, {}},
        {"the library asked for session requests",
         true,
         false,
         false,
         {},
         {MSG_LOAD_SESSION_REQUEST}},
        {"the library opened the browser", true, true, false, {"facade LoadSession 108 20 12"}, {}},
        {"a session is open",
         false,
         false,
         true,
         {"facade CancelAllTxns 0", "facade LoadSession 108 20 12"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The library's wish for session requests outlasts a single choice, so each row needs
        // services that have not heard it yet.
        StartServices();
        if (c.sessionRequests)
            services->UseSessionRequests();
        if (c.hostBrowser)
            services->RequestLoadSession("Open");
        // The services take a session as open when the facade is receiving its updates, and then
        // cancel the running transactions before loading another.
        facade.receivingSessionUpdates = c.sessionOpen;
        calls.Clear();
        peer.clear();
        services->GoToSession(12);
        EXPECT_EQ(calls.Lines(), c.expected);
        EXPECT_EQ(LibraryCodes(), c.libraryCodes);
    }
    // A browser's request is used up by one choice: the next goes to the library.
    services->UseSessionRequests();
    services->RequestLoadSession("Open");
    services->GoToSession(12);
    calls.Clear();
    peer.clear();
    services->GoToSession(13);
    // The state of the last row still holds: a session counts as open, so transactions are
    // cancelled even though the library, not the hub, does the loading.
    EXPECT_THAT(calls.Lines(), ElementsAre("facade CancelAllTxns 0"));
    EXPECT_THAT(LibraryCodes(), ElementsAre(MSG_LOAD_SESSION_REQUEST));
}

TEST_F(ControlServicesTest, FolderFilterComesFromPreferencesAndTheLoadRequest) {
    CPreferences* prefs = GetPreferences();
    auto setFilter = [prefs](int32_t createdBy, int32_t modified, int32_t days, int32_t user,
                             int32_t bitDepth, int32_t sampleRate) {
        prefs->SetLong(kFilteringSection, "Created By", createdBy);
        prefs->SetLong(kFilteringSection, "Modified", modified);
        prefs->SetLong(kFilteringSection, "Modified Days", days);
        prefs->SetLong(kFilteringSection, "User", user);
        prefs->SetLong(kFilteringSection, "Bit Depth", bitDepth);
        prefs->SetLong(kFilteringSection, "Sample Rate", sampleRate);
    };
    // Asks for a folder view and reads the filter that reached the facade, in the order
    // application, days, user choice, bit depth, sample rate.
    auto filterOf = [this](int32_t folder) {
        services->RequestFolderView(folder);
        const CFileViewFilter& f = facade.lastFilter;
        return std::vector<int32_t>{f.application, f.modifiedWithin, f.userChoice, f.bitDepth,
                                    f.sampleRate};
    };
    // Days count only while "Modified" is on; flags become 0 or 1.
    setFilter(0, 0, 45, 7, 2, 0);
    // "Modified" is 0, so the 45 days become 0, and the user value 7 becomes 1. In the next call
    // "Modified" is 1, so 45 passes through, and "Created By" 3 becomes 1.
    EXPECT_EQ(filterOf(5), (std::vector<int32_t>{0, 0, 1, 2, 0}));
    setFilter(3, 1, 45, 0, 2, 0);
    EXPECT_EQ(filterOf(5), (std::vector<int32_t>{1, 45, 0, 2, 0}));
    // The library's format takes the place of a preference only where it is
    // not 0.
    services->RequestLoadSessionWithFormat(44100, 0, "Open");
    EXPECT_EQ(filterOf(5), (std::vector<int32_t>{1, 45, 0, 2, 44100}));
    services->CreateProjectFolder("Demo", 5, 0);
    EXPECT_EQ(facade.lastFilter.sampleRate, 44100);
    // Choosing a session ends the request's format.
    services->GoToSession(9);
    EXPECT_EQ(filterOf(5), (std::vector<int32_t>{1, 45, 0, 2, 0}));

    for (const char* key :
         {"Created By", "Modified", "Modified Days", "User", "Bit Depth", "Sample Rate"})
        prefs->DeleteValue(kFilteringSection, key);
    // With the keys deleted the defaults show: the application and user choices are on, and days,
    // bit depth and sample rate are 0.
    EXPECT_EQ(filterOf(5), (std::vector<int32_t>{1, 0, 1, 0, 0}));
}

TEST_F(ControlServicesTest, HostVersionTextLosesItsLineFeeds) {
    // The line feeds are removed, not turned into spaces, so "4.2" and "build" run together.
    facade.productVersion = "Studio 4.2\nbuild 17\n";
    EXPECT_EQ(services->GetHostVersionText(), "Studio 4.2build 17");
    SetServerCommunication(nullptr);
    EXPECT_EQ(services->GetHostVersionText(), "");
}

TEST_F(ControlServicesTest, WithoutRenderingServicesThereAreNoPlugIns) {
    // A known value, so that the failed query can be seen to leave its output argument untouched.
    CVesmarId plugIn(1, 2, 3, 4);
    EXPECT_THAT(services->EnumeratePlugIns(1), IsEmpty());
    EXPECT_FALSE(services->GetDefaultPlugIn(1, &plugIn));
    EXPECT_EQ(plugIn, CVesmarId(1, 2, 3, 4));
}

TEST_F(ControlServicesTest, InstanceIsRegisteredForItsLifetime) {
    EXPECT_EQ(GetControlServices(), services.get());
    // Destroying the services must also end their registration, so that later callers get null and
    // not a pointer to a dead object.
    services.reset();
    EXPECT_EQ(GetControlServices(), nullptr);
}

TEST_F(ControlServicesTest, LocalUserComesFromTheStatusRecord) {
    CStatus::GetStatus()->SetUserName("ann");
    CStatus::GetStatus()->SetUserId(7);
    const CVsmUserInfo user = services->GetLocalUserInfo(7);
    EXPECT_EQ(user.GetName(), "ann");
    // The record's plain number 7 becomes the last part of the id, with the other three parts 0.
    EXPECT_EQ(user.GetId(), CVesmarId(0, 0, 0, 7));
    EXPECT_EQ(services->GetUserId(), 7);
}

} // namespace
} // namespace vsm::test
