// The windowed program on the real services against the stand-in server: ann
// logs on from the Connect dialog and joins a session, bob does the same from
// his logon file in a process of his own (its own home), and each sees the
// other's lines in the chat pane and ann's private line in a private chat
// window. Bob also joins a session ann is in already, which the server tells
// ann of: she can pick him for a private chat, he leaves and comes back.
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

// Bob joining ann's session (args: port, session, then "first" or "again"):
// the first time he greets her, answers her private line privately and
// leaves; the second time he is back, says so and waits for her welcome.
VSM_TEST_CHILD(chatLateBob) {
    vsm::test::TempFolder home;
    if (!vsm::test::BecomeChildUser(home, "bob", "pw", args.at(0)))
        return 10;
    const bool first = args.at(2) == "first";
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
    services->GoToSession(static_cast<uint32_t>(std::stoi(args.at(1))));
    vsm::shell::CMainFrame* frame = FindFrame();
    if (!frame || !PumpUntil([&] { return frame->GetChatPane()->Input()->isEnabled(); }))
        return 13;
    vsm::shell::CVCChat* pane = frame->GetChatPane();
    // Ann was in the session before him: the join's list names her.
    if (!PumpUntil([&] { return services->FindUserName(7) == "ann"; }))
        return 14;
    SendFromPane(*pane, first ? "hi ann" : "back again");
    const QString awaited = first ? "ann: psst" : "ann: welcome back";
    vsm::shell::CVCPrivateChat* window = nullptr;
    if (!PumpUntil([&] {
            window = pane->PrivateChats().FindByUserId(7);
            return window && window->OutputText().contains(awaited);
        }))
        return 15;
    if (first) {
        window->Input()->setPlainText("psst back");
        window->SendButton()->click();
        if (!PumpUntil([&] { return window->OutputText().contains("bob: psst back"); }))
            return 16;
    }
    app.reset();
    return 0;
}

TEST(ChatWithServer, AUserWhoJoinsLaterIsKnownUntilHeLeavesAndAgainWhenHeComesBack) {
    vsm::test::DevServer server;
    ASSERT_TRUE(server.IsRunning());
    server.Command(R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    server.Command(R"({"cmd": "add_account", "name": "bob", "password": "pw", "user_id": 8})");
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());
    auto app = vsm::test::StartLoggedOn(server, "ann", "secret", output);
    ASSERT_NE(app, nullptr);
    CVsmControlServices* services = GetControlServices();
    // The session knows ann alone when she joins it.
    const int32_t session = vsm::test::AddSession(
        server, R"({"cmd": "add_session", "name": "Take 2", "users": [[7, "ann"]]})");
    ASSERT_GT(session, 0);
    services->GoToSession(static_cast<uint32_t>(session));
    vsm::shell::CMainFrame* frame = FindFrame();
    ASSERT_NE(frame, nullptr);
    vsm::shell::CVCChat* pane = frame->GetChatPane();
    ASSERT_TRUE(PumpUntil([&] { return pane->Input()->isEnabled(); })) << "in the session";
    // The users the menu offers (an empty menu holds a disabled "(Empty)").
    const auto others = [&] {
        QStringList names;
        for (QAction* action : pane->BuildUserMenu()->actions())
            if (action->isEnabled())
                names << action->text();
        return names;
    };
    EXPECT_TRUE(others().isEmpty());

    for (const char* visit : {"first", "again"}) {
        SCOPED_TRACE(visit);
        const bool first = std::string(visit) == "first";
        auto bob = vsm::test::ChildProcess::start(
            "chatLateBob", {std::to_string(server.Port()), std::to_string(session), visit});
        ASSERT_TRUE(PumpUntil([&] { return others() == QStringList{"bob"}; }))
            << others().join(",").toStdString();
        EXPECT_EQ(services->FindUserName(8), "bob");
        ASSERT_TRUE(PumpUntil([&] {
            return pane->Text().contains(first ? "bob: hi ann" : "bob: back again");
        })) << pane->Text().toStdString();
        EXPECT_FALSE(pane->Text().contains("Unknown Name"));
        if (first)
            SendFromPane(*pane, "hi bob");
        // Picked from the user menu, as only a known user can be.
        pane->OnCommand(pui::controlId(pane->BuildUserMenu()->actions().at(0)));
        vsm::shell::CVCPrivateChat* window = pane->PrivateChats().FindByName("bob");
        ASSERT_NE(window, nullptr);
        window->Input()->setPlainText(first ? "psst" : "welcome back");
        window->SendButton()->click();
        if (first) {
            // His private answer reaches her window, not the floor.
            EXPECT_TRUE(PumpUntil([&] { return window->OutputText().contains("bob: psst back"); }))
                << window->OutputText().toStdString();
        }
        EXPECT_TRUE(PumpUntil([&] { return !bob.running(); }));
        EXPECT_EQ(bob.wait(), 0);
        // Gone from the session: no longer offered for a private chat.
        EXPECT_TRUE(PumpUntil([&] { return others().isEmpty(); }))
            << others().join(",").toStdString();
    }
    app.reset();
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
        QWidget* page = dialog->ActivePage();
        pui::findControl<QLineEdit>(page, 1000)->setText("ann");
        pui::findControl<QLineEdit>(page, 1001)->setText("secret");
        pui::findControl<QPushButton>(page, 1)->click();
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
