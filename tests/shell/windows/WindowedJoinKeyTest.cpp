// Joining an encrypted session in the windowed program against the stand-in
// server: the join asks for the key in the key dialog, four wrong keys let
// the join go on without one, and joining again with the right key gives the
// transfers the key. Then two users: ann, in a process of her own, creates
// an encrypted session, gives its key in the dialog and posts media; bob
// must give the same key to join with it, and then downloads her media
// deciphered.
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "control/IControlShell.h"
#include "control/dialogs/KeyDlg.h"
#include "control/dialogs/SessionKeyRules.h"
#include "control/sessions/windows/CreateSessionDlg.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "server/ServerCommunication.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "tests/server/SamplePost.h"
#include "tests/shell/windows/LoggedOnApp.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vsm::test {
namespace {

constexpr char kJoinKey[] = "the band key 7";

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
    const int32_t session = AddSession(
        server,
        R"({"cmd": "add_session", "name": "Take 1", "creator": "bob", "users": [[8, "bob"]]})");
    ASSERT_NE(session, 0);
    // The check value the creator's new key gave the session.
    ASSERT_TRUE(server.Command(R"({"cmd": "session_key", "session_id": )" +
                               std::to_string(session) + R"(, "key": ")" +
                               dialogs::KeyCheckValue(kJoinKey, session) + "\"}"));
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
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), kJoinKey);
    QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(Eventually([facade] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return KeyDialog() == nullptr && facade->IsSessionKeyOk() && facade->IsSessionEncrypted();
    }));
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), kJoinKey) << "the transfers' key";
    app.reset();
}

// Ann, in a process and home of her own, logs on to the stand-in at port
// args[0], creates the encrypted session "Duet" in a new folder through the
// create browser
// and gives its new key twice in the key dialog; then she posts the sample
// post with its media in the folder args[3]. She writes the session's number
// to the file args[1] and ends once the file args[2] is there.
VSM_TEST_CHILD(keyAnn) {
    TempFolder home;
    if (!vsm::test::BecomeChildUser(home, "ann", "secret", args.at(0)))
        return 10;
    int argc = 1;
    char name[] = "ann";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    AnsweringUiService boxes;
    platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    shell::HeadlessOutput output(null.get());
    auto app = std::make_unique<shell::CVesmarControlApp>(
        CCommandLineInfoEx::Parse({"VesmarControl"}),
        [&output] { return shell::MakeWindowedFrontEnd(output); });
    const auto pumpUntil = [](auto condition) {
        return Eventually([&] {
            QCoreApplication::processEvents();
            return condition();
        });
    };
    const int result = [&] {
        if (!app->InitInstance())
            return 11;
        if (!pumpUntil([] { return GetControlServices() && GetControlServices()->IsLoggedOn(); }))
            return 12;
        shell::CMainFrame* frame = MainFrame();
        if (!frame)
            return 13;
        frame->OnCommand(ID_CREATE_ONLINE_SESSION);
        sessions::CCreateSessionDlg* create = nullptr;
        if (!pumpUntil([&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* found = qobject_cast<sessions::CCreateSessionDlg*>(widget);
                        found && found->isVisible())
                        create = found;
                return create && !create->IsBusy();
            }))
            return 14;
        // Sessions are made inside a project folder.
        QTimer::singleShot(0, [] {
            if (QWidget* named = QApplication::activeModalWidget()) {
                platform::ui::findControl<QLineEdit>(named, 1066)->setText("Band");
                platform::ui::findControl<QPushButton>(named, 1)->click();
            }
        });
        platform::ui::findControl<QPushButton>(create, sessions::IDC_NEW_PROJECT)->click();
        QListWidget* list = platform::ui::findControl<QListWidget>(create, sessions::IDC_LIST);
        if (!pumpUntil([&] { return !create->IsBusy() && list->count() == 1; }))
            return 18;
        list->setCurrentRow(0);
        emit list->itemDoubleClicked(list->item(0));
        if (!pumpUntil([&] { return !create->IsBusy() && create->IsReady(); }))
            return 19;
        platform::ui::findControl<QLineEdit>(create, sessions::IDC_SESSION_NAME)->setText("Duet");
        platform::ui::findControl<QCheckBox>(create, sessions::CCreateSessionDlg::IDC_ENCRYPT)
            ->setChecked(true);
        platform::ui::findControl<QPushButton>(create, sessions::IDC_OPEN)->click();
        dialogs::CKeyDlg* dialog = WaitForKeyDialog();
        if (!dialog)
            return 15;
        QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), kJoinKey);
        QTest::keyClicks(Control<QLineEdit>(*dialog, 1148), kJoinKey);
        QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
        const int32_t session = CStatus::GetStatus()->GetSessionId();
        if (session == 0 || !WaitJoined(session))
            return 16;
        // She posts media as her host would: receiving on, then the post.
        auto* facade = dynamic_cast<CServerCommunication*>(GetServerCommunication());
        if (!facade || !facade->IsSessionKeyOk())
            return 20;
        facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
        if (!pumpUntil([&] { return facade->IsReceivingSessionUpdates(); }))
            return 21;
        facade->AddPendingCustomType(SamplePost::kCustomType);
        const auto spool = SamplePost().Write(args.at(3));
        CVsmMsg* block = CVsmMsg::Allocate(MSG_POST, 3088);
        auto* bytes = reinterpret_cast<char*>(block);
        std::strncpy(bytes + 16, spool.first.c_str(), 1023);
        std::strncpy(bytes + 1040, spool.second.c_str(), 1023);
        facade->Post(block);
        std::ofstream(args.at(1)) << session;
        // Until the server holds her post.
        if (!Eventually(
                [&] {
                    QCoreApplication::processEvents();
                    return std::filesystem::exists(args.at(2));
                },
                60000))
            return 17;
        return 0;
    }();
    app.reset();
    return result;
}

TEST(WindowedJoinKey, TheKeyAnnGaveHerSessionIsTheOneBobMustGive) {
    DevServer server;
    ASSERT_TRUE(server.IsRunning());
    ASSERT_TRUE(server.Command(
        R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})"));
    ASSERT_TRUE(
        server.Command(R"({"cmd": "add_account", "name": "bob", "password": "pw", "user_id": 8})"));
    TempFolder folder, posted;
    auto ann = ChildProcess::start("keyAnn", {std::to_string(server.Port()), folder.file("session"),
                                              folder.file("done"), posted.path()});
    ASSERT_TRUE(Eventually(
        [&] { return std::filesystem::exists(folder.file("session")) || !ann.running(); }, 60000));
    ASSERT_TRUE(std::filesystem::exists(folder.file("session")))
        << "ann's part ended with " << ann.wait();
    // Her key's check value reached the server, and her post, before she
    // goes.
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "requests", "type": 64})", "\"MsgType\": 64"));
    int32_t session = 0;
    std::ifstream(folder.file("session")) >> session;
    ASSERT_NE(session, 0);
    const bool stored =
        server.WaitFor(R"({"cmd": "session_store", "session_id": )" + std::to_string(session) + "}",
                       "\"version\": 1", 30000);
    std::ofstream(folder.file("done")).flush();
    ASSERT_EQ(ann.wait(), 0) << "ann's part";
    ASSERT_TRUE(stored);
    // The server holds her media enciphered.
    const SamplePost sample;
    EXPECT_NE(readFile(server.Folder() + "/media/session-" + std::to_string(session) + "/" +
                       SamplePost::kTake.ToHexString()),
              sample.take);
    DeleteEncryptedPref(GetPrefCipher(), std::to_string(session));

    platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    shell::HeadlessOutput output(null.get());
    AnsweringUiService boxes;
    auto app = StartLoggedOn(server, "bob", "pw", output);
    ASSERT_NE(app, nullptr);
    auto* facade = dynamic_cast<CServerCommunication*>(GetServerCommunication());
    ASSERT_NE(facade, nullptr);

    // A key of his own is refused each time; the fourth ends the question
    // and he joins without a key.
    GetControlServices()->GoToSession(static_cast<uint32_t>(session));
    dialogs::CKeyDlg* dialog = WaitForKeyDialog();
    ASSERT_NE(dialog, nullptr) << "bob is asked for ann's key";
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), "bobs own key");
    for (int attempt = 0; attempt < 4; ++attempt)
        QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(WaitJoined(session));
    EXPECT_EQ(boxes.boxes.size(), 4u) << ::testing::PrintToString(boxes.boxes);
    EXPECT_FALSE(facade->IsSessionKeyOk());

    // Ann's key is taken.
    boxes.boxes.clear();
    GetControlServices()->GoToSession(static_cast<uint32_t>(session));
    dialog = WaitForKeyDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), kJoinKey);
    QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(Eventually([facade] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return KeyDialog() == nullptr && facade->IsSessionKeyOk() && facade->IsSessionEncrypted();
    }));
    EXPECT_TRUE(boxes.boxes.empty()) << ::testing::PrintToString(boxes.boxes);
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), kJoinKey);

    // As his host would: receiving on, which downloads the session, then
    // ann's media, deciphered byte for byte.
    facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
    ASSERT_TRUE(Eventually([facade] {
        QCoreApplication::processEvents();
        return facade->IsReceivingSessionUpdates();
    }));
    TempFolder received;
    const CId media[] = {SamplePost::kTake, SamplePost::kFlagged, SamplePost::kEmpty};
    for (const CId& id : media) {
        CPersistentMemoryBuffer payload(256);
        payload << CId(0xA55E7, 0, 0, id.GetD4()) << CId(0x4E4D, 0, 0, id.GetD4()) << id
                << int32_t{1} << SamplePost::MediaPath(received.path(), id) << std::string();
        CVsmMsg* block = CVsmMsg::Allocate(MSG_REQUEST_MEDIA, 24);
        block->InitWithPayload(MSG_REQUEST_MEDIA, 24, payload.GetBuffer(),
                               static_cast<uint32_t>(payload.GetSize()));
        facade->DownloadMedia(block);
    }
    for (const CId& id : media) {
        const std::string target = SamplePost::MediaPath(received.path(), id);
        const std::string original = readFile(SamplePost::MediaPath(posted.path(), id));
        EXPECT_TRUE(Eventually([&] {
            QCoreApplication::processEvents();
            return std::filesystem::exists(target) && readFile(target) == original;
        })) << id.ToHexString();
    }
    app.reset();
}

} // namespace
} // namespace vsm::test
