// The windowed program on the real services against the stand-in server: the
// user logs on from the Connect dialog, joins a session, and a line sent from
// the chat pane comes back from the server into the pane.
#include "control/VsmControlServices.h"
#include "foundation/Preferences.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "shell/HeadlessOutput.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/ChatPane.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/WindowedFrontEnd.h"
#include "shell/windows/WindowedStart.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/QtTestApplication.h"
#include "transport/ServerEndpoint.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace pui = vsm::platform::ui;

[[maybe_unused]] auto* const g_application = vsm::test::RegisterQtTestApplication();

bool PumpUntil(const std::function<bool()>& condition) {
    return vsm::test::Eventually([&] {
        QApplication::processEvents();
        return condition();
    });
}

TEST(ChatWithServer, ALineSentFromThePaneComesBackFromTheServer) {
    vsm::test::DevServer server;
    ASSERT_TRUE(server.IsRunning());
    server.Command(R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    unsetenv("VESMAR_LOGON_FILE");
    GetPreferences()->SetString(kServerSection, kServerHostKey, "127.0.0.1");
    GetPreferences()->SetLong(kServerSection, kServerPortKey, server.Port());

    // Answers the Connect dialog from inside its loop.
    QTimer poll;
    bool typed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        vsm::shell::CVCLoginDialog* dialog = vsm::shell::CVCLoginDialog::Open();
        if (!dialog || !dialog->isVisible() || typed)
            return;
        pui::findControl<QLineEdit>(dialog, 1000)->setText("ann");
        pui::findControl<QLineEdit>(dialog, 1001)->setText("secret");
        pui::findControl<QPushButton>(dialog, 1)->click();
        typed = true;
    });
    poll.start(20);
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());
    auto app = std::make_unique<vsm::shell::CVesmarControlApp>(
        CCommandLineInfoEx::Parse({"VesmarControl"}),
        [&output] { return vsm::shell::MakeWindowedFrontEnd(output); });
    ASSERT_TRUE(app->InitInstance());
    poll.stop();
    CVsmControlServices* services = GetControlServices();
    ASSERT_NE(services, nullptr);
    ASSERT_TRUE(services->IsLoggedOn());

    const std::string answer =
        server.Control(R"({"cmd": "add_session", "name": "Take 1", "users": [[7, "ann"]]})");
    const int32_t session = std::stoi(answer.substr(answer.find("\"session_id\": ") + 14));
    services->GoToSession(static_cast<uint32_t>(session));
    ASSERT_TRUE(PumpUntil([&] { return services->GetSessionId() == session; }));

    vsm::shell::CMainFrame* frame = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<vsm::shell::CMainFrame*>(widget))
            frame = candidate;
    ASSERT_NE(frame, nullptr);
    vsm::shell::CVCChat* pane = frame->GetChatPane();
    ASSERT_TRUE(PumpUntil([&] { return pane->Input()->isEnabled(); })) << "in the session";
    pane->Input()->setPlainText("hello from the pane");
    pane->SendButton()->click();
    EXPECT_EQ(pane->Input()->toPlainText(), "");
    EXPECT_TRUE(PumpUntil([&] { return pane->Text().contains("ann: hello from the pane"); }))
        << pane->Text().toStdString();
    app.reset();
}

} // namespace
