// Joining an encrypted session in the windowed program against the stand-in
// server: the join asks for the key in the key dialog, four wrong keys let
// the join go on without one, and joining again with the right key gives the
// transfers the key.
#include "control/dialogs/KeyDlg.h"
#include "control/dialogs/SessionKeyRules.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "platform/UniqueFd.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "tests/shell/windows/LoggedOnApp.h"
#include "transport/ServerCommunication.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>

namespace vsm::test {
namespace {

[[maybe_unused]] auto* const g_application = RegisterQtTestApplication();

constexpr char kKey[] = "the band key 7";

dialogs::CKeyDlg* KeyDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<dialogs::CKeyDlg*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// Pumps the program's events until the key dialog shows.
dialogs::CKeyDlg* WaitForKeyDialog() {
    dialogs::CKeyDlg* dialog = nullptr;
    Eventually([&dialog] {
        QCoreApplication::processEvents();
        return (dialog = KeyDialog()) != nullptr;
    });
    return dialog;
}

bool WaitJoined(int32_t session) {
    return Eventually([session] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return KeyDialog() == nullptr && CStatus::GetStatus()->GetSessionId() == session &&
               GetControlServices()->GetSessionId() == session;
    });
}

TEST(WindowedJoinKey, WrongKeysJoinWithoutTheKeyAndTheRightKeyGivesIt) {
    DevServer server;
    ASSERT_TRUE(server.IsRunning());
    ASSERT_TRUE(
        server.Command(R"({"cmd": "add_account", "name": "bob", "password": "pw", "user_id": 8})"));
    const std::string made = server.Control(
        R"({"cmd": "add_session", "name": "Take 1", "creator": "bob", "users": [[8, "bob"]]})");
    const size_t at = made.find("\"session_id\": ");
    ASSERT_NE(at, std::string::npos) << made;
    const int32_t session = std::atoi(made.c_str() + at + 14);
    // The check value the creator's new key gave the session.
    ASSERT_TRUE(server.Command(R"({"cmd": "session_key", "session_id": )" +
                               std::to_string(session) + R"(, "key": ")" +
                               dialogs::KeyCheckValue(kKey, session) + "\"}"));
    DeleteEncryptedPref(GetPrefCipher(), std::to_string(session));

    platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    shell::HeadlessOutput output(null.get());
    AnsweringUiService boxes;
    auto app = StartLoggedOn(server, "bob", "pw", output);
    ASSERT_NE(app, nullptr);
    auto* facade = dynamic_cast<CServerCommunication*>(GetServerCommunication());
    ASSERT_NE(facade, nullptr);

    GetControlServices()->GoToSession(static_cast<uint32_t>(session));
    dialogs::CKeyDlg* dialog = WaitForKeyDialog();
    ASSERT_NE(dialog, nullptr) << "the join asks for the key";
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), "not the key");
    for (int attempt = 0; attempt < 4; ++attempt)
        QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(WaitJoined(session));
    EXPECT_FALSE(facade->IsSessionKeyOk()) << "joined without the key";
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), "");

    GetControlServices()->GoToSession(static_cast<uint32_t>(session));
    dialog = WaitForKeyDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), kKey);
    QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(Eventually([facade] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return KeyDialog() == nullptr && facade->IsSessionKeyOk() && facade->IsSessionEncrypted();
    }));
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), kKey) << "the transfers' key";
    app.reset();
}

} // namespace
} // namespace vsm::test
