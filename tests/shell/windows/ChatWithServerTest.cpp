// The windowed program on the real services against the stand-in server: ann
// logs on from the Connect dialog and joins a session, bob does the same from
// his logon file in a process of his own (its own home), and each sees the
// other's lines in the chat pane and ann's private line in a private chat
// window.
#include "control/VsmControlServices.h"
#include "foundation/Preferences.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "shell/HeadlessOutput.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/ChatPane.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/PrivateChat.h"
#include "shell/windows/WindowedFrontEnd.h"
#include "shell/windows/WindowedStart.h"
#include "tests/shell/windows/LoggedOnApp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"
#include "transport/ServerEndpoint.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace pui = vsm::platform::ui;

bool PumpUntil(const std::function<bool()>& condition) {
    return vsm::test::Eventually([&] {
        QApplication::processEvents();
        return condition();
    });
}

vsm::shell::CMainFrame* FindFrame() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<vsm::shell::CMainFrame*>(widget))
            return frame;
    return nullptr;
}

void SendFromPane(vsm::shell::CVCChat& pane, const QString& text) {
    pane.Input()->setPlainText(text);
    pane.SendButton()->click();
}

// Bob: his own home, his logon file, the session of args[1] on the stand-in
// at port args[0]. He speaks once ann is there and ends once he has her
// public and private lines.
VSM_TEST_CHILD(chatBob) {
    vsm::test::TempFolder home;
    if (!vsm::test::BecomeChildUser(home, "bob", "pw", args.at(0)))
        return 10;
    int argc = 1;
    char name[] = "bob";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());
    auto app = std::make_unique<vsm::shell::CVesmarControlApp>(
        CCommandLineInfoEx::Parse({"VesmarControl"}),
        [&output] { return vsm::shell::MakeWindowedFrontEnd(output); });
    if (!app->InitInstance())
        return 11;
    CVsmControlServices* services = GetControlServices();
    if (!services || !PumpUntil([&] { return services->IsLoggedOn(); }))
        return 12;
    const int32_t session = std::stoi(args.at(1));
    services->GoToSession(static_cast<uint32_t>(session));
    vsm::shell::CMainFrame* frame = FindFrame();
    if (!frame || !PumpUntil([&] { return frame->GetChatPane()->Input()->isEnabled(); }))
        return 13;
    vsm::shell::CVCChat* pane = frame->GetChatPane();
    if (!PumpUntil([&] { return services->FindUserName(7).has_value(); }))
        return 14;
    SendFromPane(*pane, "hi ann");
    if (!PumpUntil([&] { return pane->Text().contains("ann: hi bob"); }))
        return 15;
    if (!PumpUntil([&] {
            vsm::shell::CVCPrivateChat* window = pane->PrivateChats().FindByUserId(7);
            return window && window->OutputText().contains("ann: psst");
        }))
        return 16;
    if (!pane->Text().contains("New Private Chat from ann!") || !pane->IsMessageWaiting())
        return 17;
    app.reset();
    return 0;
}

TEST(ChatWithServer, TwoUsersSeeEachOthersLinesInBothPanes) {
    vsm::test::DevServer server;
    ASSERT_TRUE(server.IsRunning());
    server.Command(R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    server.Command(R"({"cmd": "add_account", "name": "bob", "password": "pw", "user_id": 8})");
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

    const std::string answer = server.Control(
        R"({"cmd": "add_session", "name": "Take 1", "users": [[7, "ann"], [8, "bob"]]})");
    const int32_t session = std::stoi(answer.substr(answer.find("\"session_id\": ") + 14));
    services->GoToSession(static_cast<uint32_t>(session));
    ASSERT_TRUE(PumpUntil([&] { return services->GetSessionId() == session; }));

    vsm::shell::CMainFrame* frame = FindFrame();
    ASSERT_NE(frame, nullptr);
    vsm::shell::CVCChat* pane = frame->GetChatPane();
    ASSERT_TRUE(PumpUntil([&] { return pane->Input()->isEnabled(); })) << "in the session";

    auto bob = vsm::test::ChildProcess::start(
        "chatBob", {std::to_string(server.Port()), std::to_string(session)});
    ASSERT_TRUE(PumpUntil([&] { return pane->Text().contains("bob: hi ann"); }))
        << pane->Text().toStdString();
    SendFromPane(*pane, "hi bob");
    EXPECT_EQ(pane->Input()->toPlainText(), "");
    ASSERT_TRUE(PumpUntil([&] { return pane->Text().contains("ann: hi bob"); }));
    // The user menu opens the private chat with bob.
    const QList<QAction*> users = pane->BuildUserMenu()->actions();
    ASSERT_EQ(users.size(), 1) << "the others of the session, not ann herself";
    EXPECT_EQ(users[0]->text().toStdString(), "bob");
    pane->OnCommand(pui::controlId(users[0]));
    vsm::shell::CVCPrivateChat* window = pane->PrivateChats().FindByName("bob");
    ASSERT_NE(window, nullptr);
    window->Input()->setPlainText("psst");
    window->SendButton()->click();
    EXPECT_EQ(window->Input()->toPlainText(), "") << "sent";
    EXPECT_TRUE(PumpUntil([&] { return !bob.running(); }));
    EXPECT_EQ(bob.wait(), 0);
    app.reset();
}

} // namespace
