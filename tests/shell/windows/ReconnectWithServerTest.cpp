// The windowed program on the real services against the stand-in server:
// ann is in a session when the server drops her link and refuses her
// reconnect. "Reconnect Failed" says why; its Logoff is the whole log-off of
// Disconnect.
#include "control/VsmControlServices.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "shell/HeadlessOutput.h"
#include "shell/windows/ChatPane.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/ReconnectDlg.h"
#include "tests/shell/windows/LoggedOnApp.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/QtTestApplication.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace pui = vsm::platform::ui;

// Each check runs the pending Qt events first, so timers and work posted to this thread go ahead
// between two looks at the condition. Without that the poll timer below would not fire while the
// test waits.
bool PumpUntil(const std::function<bool()>& condition) {
    return vsm::test::Eventually([&] {
        QApplication::processEvents();
        return condition();
    });
}

// Hidden widgets are skipped, so a dialog that has closed but is not yet deleted does not count as
// open. Gives null when no visible one of the type exists.
template <typename Dialog> Dialog* OpenDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST(ReconnectWithServer, LogoffFromReconnectFailedLogsOffAsDisconnectDoes) {
    vsm::test::DevServer server;
    ASSERT_TRUE(server.IsRunning());
    server.Command(R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());
    auto app = vsm::test::StartLoggedOn(server, "ann", "secret", output);
    ASSERT_NE(app, nullptr);
    CVsmControlServices* services = GetControlServices();
    const int32_t session = vsm::test::AddSession(
        server, R"({"cmd": "add_session", "name": "Take 1", "users": [[7, "ann"]]})");
    services->GoToSession(static_cast<uint32_t>(session));
    vsm::shell::CMainFrame* frame = vsm::test::MainFrame();
    ASSERT_NE(frame, nullptr);
    vsm::shell::CVCChat* pane = frame->GetChatPane();
    ASSERT_TRUE(PumpUntil([&] { return pane->Input()->isEnabled(); })) << "in the session";

    // The windows' nested loops run the rest: the Reconnect window is
    // answered with Logoff, then the Connect dialog that follows is looked at
    // and quit.
    QString reason;
    // These three start as true, the opposite of what is expected, so the checks at the end fail
    // if the timer never reaches the Connect dialog.
    bool loggedOnAtConnect = true;
    bool chatEnabledAtConnect = true;
    bool talkToEnabledAtConnect = true;
    bool sawConnect = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* reconnect = OpenDialog<vsm::shell::CReconnectDlg>()) {
            reason = reconnect->ReasonText();
            vsm::test::SaveScreenshot(*reconnect, "reconnect");
            pui::findControl<QPushButton>(reconnect, 2)->click();
            // The Connect dialog is left to a later tick, since it belongs to what follows the
            // Logoff just clicked.
            return;
        }
        vsm::shell::CVCLoginDialog* connectDialog = vsm::shell::CVCLoginDialog::Open();
        if (!connectDialog || !connectDialog->isVisible() || sawConnect)
            return;
        // Set before reject(), so that later ticks leave the recorded values alone. The three
        // states are read while the dialog is still visible, which shows that the log-off was
        // complete before the user could connect again.
        sawConnect = true;
        loggedOnAtConnect = services->IsLoggedOn();
        chatEnabledAtConnect = pane->Input()->isEnabled();
        talkToEnabledAtConnect = pane->TalkToButton()->isEnabled();
        connectDialog->reject();
    });
    poll.start(20);
    // The refusal has to be in force before the link is dropped. In the other order a quick
    // reconnect could succeed, and no Reconnect window would appear.
    server.Command(R"({"cmd": "refuse_connections", "on": true})");
    server.Command(R"({"cmd": "drop"})");
    EXPECT_TRUE(PumpUntil([&] { return sawConnect; }));
    poll.stop();
    EXPECT_EQ(reason, "Last attempt: The server cannot be reached.");
    EXPECT_FALSE(loggedOnAtConnect);
    EXPECT_FALSE(chatEnabledAtConnect);
    EXPECT_FALSE(talkToEnabledAtConnect);
    app.reset();
}

} // namespace
