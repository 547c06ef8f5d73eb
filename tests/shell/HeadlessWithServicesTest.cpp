// The headless main window and shell on the real control services: the log-off
// message and the Connect/Disconnect command against the services' state, and
// the reconnect offer that reconnects when its timer fires, and the key
// question's answer.
#include "shell/HeadlessMainWindow.h"
#include "shell/HeadlessOutput.h"
#include "shell/HeadlessShell.h"

#include "channel/VsmMsgCodes.h"
#include "persistence/PrefCipher.h"
#include "platform/UniqueFd.h"
#include "platform/window/Window.h"
#include "tests/control/ControlFixture.h"
#include "tests/support/TempFolder.h"
#include "transport/ShellMessages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

namespace vsm::test {
namespace {

namespace wnd = vsm::platform;
using Lines = std::vector<std::string>;

// Adds an output file to the control fixture, so a test can check three sides of one action: the
// calls to the facade, the messages to the library and the printed lines.
class HeadlessWithServices : public ControlFixture {
protected:
    HeadlessWithServices()
        : m_file(::open(m_folder.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
          m_output(m_file.get()) {}

    // What the headless output showed since the last look.
    std::string Printed() {
        // Reads the whole file and returns the part after the last position: with 40 characters
        // already seen and 75 in the file, the last 35 come back. The file may only grow, because
        // substr throws when the start lies past the end.
        std::string text = readFile(m_folder.file("out"));
        std::string fresh = text.substr(m_printed);
        m_printed = text.size();
        return fresh;
    }

    TempFolder m_folder;
    wnd::UniqueFd m_file;
    shell::HeadlessOutput m_output;
    // Number of characters that Printed has already returned.
    size_t m_printed = 0;
};

TEST_F(HeadlessWithServices, LogOffAndDisconnectFollowTheServicesState) {
    constexpr wnd::WParam kConnectDisconnect = ID_CONNECT_DISCONNECT;
    const std::string logOff = "VesmarControl: logoff: logging off\n";
    const std::string disconnect = "VesmarControl: logoff: disconnect\n";
    // Each row sets the state, sends one message and lists the full outcome. The three results are
    // compared as a whole, so an empty list or text is a check too: it states that nothing was
    // called, sent or printed.
    const struct {
        const char* what;
        uint32_t message;
        wnd::WParam wParam;
        bool loggedOn;
        bool critical;
        Lines facadeCalls;
        std::vector<int32_t> library;
        std::string printed;
    } cases[] = {
        {"log-off message, logged on",
         WM_VC_LOGOFF,
         0,
         true,
         false,
         {"facade Logoff"},
         {MSG_LOGGED_OFF},
         logOff},
        {"log-off message, logged off: the facade still ends what runs, the library hears "
         "nothing",
         WM_VC_LOGOFF,
         0,
         false,
         false,
         {"facade Logoff"},
         {},
         logOff},
        {"disconnect, logged on",
         wnd::WM_COMMAND,
         kConnectDisconnect,
         true,
         false,
         {"facade Logoff"},
         {MSG_LOGGED_OFF},
         disconnect},
        {"disconnect, logged off: the Connect dialog nobody answers",
         wnd::WM_COMMAND,
         kConnectDisconnect,
         false,
         false,
         {},
         {},
         "VesmarControl: connect: not logged on; no Connect dialog without windows\n"},
        {"disconnect during the host's critical operation",
         wnd::WM_COMMAND,
         kConnectDisconnect,
         true,
         true,
         {},
         {},
         "VesmarControl: message: Your Vesmar Powered [TM] application is performing a critical "
         "operation. You must wait until it finishes before leaving the session.\n"},
        {"another command", wnd::WM_COMMAND, ID_CREATE_ONLINE_SESSION, true, false, {}, {}, ""},
    };
    // The callback reads `services` each time it is called instead of keeping a pointer. The cast
    // makes its result the interface pointer that the window expects.
    shell::HeadlessMainWindow window(
        m_output, {[this] { return static_cast<IVsmControlServices*>(services.get()); }, [] {}});
    ASSERT_NE(window.handle(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one services object and some of them log off, so both parts of the state
        // are set anew for each row.
        facade.loggedOn = c.loggedOn;
        services->SetCriticalOperation(c.critical);
        // Cleared after the state is set and right before the message, so that only what the
        // message causes is compared.
        calls.Clear();
        peer.clear();
        wnd::sendMessage(window.handle(), c.message, c.wParam, 0);
        EXPECT_EQ(calls.Lines(), c.facadeCalls);
        EXPECT_EQ(LibraryCodes(), c.library);
        EXPECT_EQ(Printed(), c.printed);
    }
}

TEST_F(HeadlessWithServices, ALostConnectionIsShownThenTheMainWindowLogsOff) {
    shell::HeadlessShell headless(m_output, [this] { return services.get(); });
    shell::HeadlessMainWindow window(
        m_output, {[this] { return static_cast<IVsmControlServices*>(services.get()); }, [] {}});
    // The services now point to a local shell, so the fixture's own is put back at the end of the
    // test.
    services->SetShell(&headless);
    // The critical round comes first: it must end with a message and no log-off. The second round
    // then shows that the same event does log off once the operation is over.
    for (const bool critical : {true, false}) {
        SCOPED_TRACE(critical);
        facade.loggedOn = true;
        services->SetCriticalOperation(critical);
        calls.Clear();
        // The value is above the largest int32_t, so the cast is written out.
        services->OnConnectionLost(static_cast<int32_t>(0x84140105));
        // Printed returns each piece of text only once, so the pieces are collected; otherwise
        // text picked up in one round of the wait would be missing from the later checks.
        std::string printed;
        ASSERT_TRUE(PumpUntil([&] {
            printed += Printed();
            return printed.find("Network Error") != std::string::npos;
        }));
        // The command reaches the main window as a posted message.
        Pump();
        printed += Printed();
        EXPECT_NE(printed.find(critical ? "critical operation" : "logoff: disconnect"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(calls.Lines(), critical ? Lines{} : Lines{"facade Logoff"});
    }
    services->SetShell(&shell);
}

TEST_F(HeadlessWithServices, AFailedReconnectionReconnectsWhenTheTimerFires) {
    shell::HeadlessShell headless(m_output, [this] { return services.get(); });
    int delay = -1;
    std::function<void()> fire;
    // Holds on to the callback so that the test decides when the countdown ends. A later offer
    // overwrites `fire`, which the second half of this test uses.
    headless.SetTimer([&](int seconds, std::function<void()> call) {
        delay = seconds;
        fire = std::move(call);
    });
    services->SetShell(&headless);
    facade.loggedOn = true;
    services->OnReconnectFailed(60);
    // The offer reaches the shell only when the queue is pumped; before that `fire` would still be
    // empty.
    Pump();
    EXPECT_EQ(delay, 60);
    ASSERT_TRUE(fire);
    // Nothing may be asked of the facade while the countdown still runs.
    EXPECT_TRUE(calls.Lines().empty());
    fire();
    EXPECT_EQ(calls.Lines(), Lines{"facade Reconnect"});
    EXPECT_EQ(Printed(), "VesmarControl: reconnect: in 60 s\n");

    // A log-off during the countdown: its end must not bring the link back,
    // which would only report the lost connection again.
    services->OnReconnectFailed(60);
    Pump();
    services->Logoff(true);
    Pump();
    // Drops the calls made by the log-off itself, so the check below sees only what the expired
    // timer does.
    calls.Clear();
    fire();
    EXPECT_TRUE(calls.Lines().empty());

    // A timer that fires after the services went reconnects nothing.
    services->SetShell(&shell);
    services.reset();
    calls.Clear();
    // The timer has to ask for the services when it fires; a pointer kept from the time of the
    // offer would now refer to a destroyed object.
    fire();
    EXPECT_TRUE(calls.Lines().empty());
}

// The user closes the key dialog: the join reads "CANCEL" as no key. The
// server must not hear it, as it would take it for the session's new key.
TEST_F(HeadlessWithServices, TheKeyQuestionIsCancelledWithoutTellingTheServer) {
    shell::HeadlessShell headless(m_output, [this] { return services.get(); });
    // Overwrites what an earlier test may have left, so that "CANCEL" below can only come from
    // this question.
    SetUnsavedSessionKey(GetPrefCipher(), "");
    headless.AskSessionKey(false, "0123abcd");
    // The answer is left where the join looks for the key, and it is read back with the same
    // cipher that the setter was given.
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), "CANCEL");
    // The answer must stay local: no call that sets the key may have reached the facade.
    EXPECT_TRUE(calls.Matching("facade SetEncryptionKey").empty());
    EXPECT_EQ(Printed(), "VesmarControl: session key: answered CANCEL\n");
}

} // namespace
} // namespace vsm::test
