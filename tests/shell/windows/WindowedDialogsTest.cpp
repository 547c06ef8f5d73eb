// The windowed shell's dialogs on the real control services and their events
// stub: the key question that a join waits on, the permissions dialog the
// services open and feed, and the cache-mirror questions a transfer waits on.
#include "control/ServicesEventsStub.h"
#include "control/dialogs/KeyDlg.h"
#include "control/dialogs/PermissionsDialog.h"
#include "control/dialogs/SessionKeyRules.h"
#include "foundation/Preferences.h"
#include "persistence/PrefCipher.h"
#include "platform/UniqueFd.h"
#include "shell/HeadlessOutput.h"
#include "shell/windows/WindowedShell.h"
#include "tests/control/ControlFixture.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/CacheMirrorPrefs.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <future>
#include <thread>

namespace vsm::test {
namespace {

using dialogs::CKeyDlg;
using dialogs::CPermissionsDialog;

// The id goes into every key check value below, so a check value made for session 12 does not fit
// the same key in another session.
constexpr int32_t kSession = 12;
constexpr char kKey[] = "abcdefgh";

// Finds a dialog by type among all the top-level windows of the process. Hidden ones are skipped,
// because a closed dialog may still exist until its deferred deletion runs. Gives null when none
// is showing.
template <typename T> T* TopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

class WindowedDialogs : public ControlFixture {
protected:
    // The base fixture runs first, as the services must exist before the shell is attached. The
    // encrypted preference under "12" is deleted so that a value left by an earlier run cannot
    // influence the key question.
    void SetUp() override {
        ControlFixture::SetUp();
        services->SetShell(&m_shell);
        CStatus::GetStatus()->SetSessionId(kSession);
        DeleteEncryptedPref(GetPrefCipher(), std::to_string(kSession));
    }
    // The shell is a member of this fixture, so the services are detached from it before the base
    // class takes them down.
    void TearDown() override {
        services->SetShell(nullptr);
        ControlFixture::TearDown();
    }
    // Runs window work of both kinds until the condition holds.
    template <typename Condition> bool Until(Condition condition) {
        // Qt's processEvents leaves deleteLater objects alone when no event loop is running, so
        // deferred deletions are sent explicitly. Without that, closed dialogs would pile up. The
        // condition is tested after both steps, on the test's own thread.
        return PumpUntil([&] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        });
    }
    // The join's question, put from a server thread as the facade puts it.
    std::future<bool> AskKey(const std::string& checkValue) {
        // This must happen before the thread starts; done later, it could overwrite the key that
        // the dialog stores as its answer.
        SetUnsavedSessionKey(GetPrefCipher(), "");
        // The call blocks its own thread while the test thread plays the user. The check value is
        // captured by copy, since the thread outlives this function's parameter.
        return std::async(std::launch::async, [this, checkValue] {
            return services->GetEventsStub().OnSessionKeyNeeded(checkValue);
        });
    }
    static bool Answered(std::future<bool>& question) {
        // A zero timeout only polls. Waiting here would stop the window work that the answer
        // depends on.
        return question.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    AnsweringUiService m_ui;
    platform::UniqueFd m_null{::open("/dev/null", O_WRONLY)};
    shell::HeadlessOutput m_output{m_null.get()};
    // Members are built in the order descriptor, output, shell, and destroyed in reverse, so each
    // outlives its user. The services are looked up at each call because the shell is constructed
    // before SetUp runs.
    shell::WindowedShell m_shell{m_output, [this] { return services.get(); }};
};

TEST_F(WindowedDialogs, TheJoinWaitsForTheKeyAndFourWrongKeysGiveNone) {
    const std::string checkValue = dialogs::KeyCheckValue(kKey, kSession);
    auto question = AskKey(checkValue);
    CKeyDlg* dialog = nullptr;
    ASSERT_TRUE(Until([&] { return (dialog = TopLevel<CKeyDlg>()) != nullptr; }));
    EXPECT_FALSE(Answered(question)) << "the join waits for the user";
    auto* field = Control<QLineEdit>(*dialog, 1146);
    QTest::keyClicks(field, "wrong key");
    // Each click is handled before mouseClick returns and brings up one message box, which m_ui
    // answers and records. The fourth ends the question, hence the four boxes expected below.
    for (int attempt = 0; attempt < 4; ++attempt)
        QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Answered(question); }));
    // The result is true although no key was accepted, so it cannot tell the two cases apart; the
    // stored unsaved key does.
    EXPECT_TRUE(question.get());
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), "") << "joined without a key";
    EXPECT_EQ(m_ui.boxes.size(), 4u);

    // Joining again with the right key.
    auto again = AskKey(checkValue);
    ASSERT_TRUE(Until([&] { return (dialog = TopLevel<CKeyDlg>()) != nullptr; }));
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), kKey);
    QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Answered(again); }));
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), kKey);
    // This session already has a check value, so the key is compared locally and nothing is sent
    // to the server.
    EXPECT_TRUE(calls.Matching("facade SetEncryptionKey").empty());
}

// A log-off answers the join's question at once; the key dialog it leaves
// open must not answer, nor hide, the question of the next join.
TEST_F(WindowedDialogs, AQuestionAfterALogOffIsPutAfreshNotAnsweredByTheOldDialog) {
    auto question = AskKey(dialogs::KeyCheckValue(kKey, kSession));
    ASSERT_TRUE(Until([] { return TopLevel<CKeyDlg>() != nullptr; }));
    // A QPointer turns null once the dialog is deleted, so the comparison below cannot mistake a
    // new dialog at a reused address for the old one.
    const QPointer<CKeyDlg> old = TopLevel<CKeyDlg>();
    services->Logoff(false);
    ASSERT_TRUE(Until([&] { return Answered(question); }));
    EXPECT_TRUE(question.get());
    services->GetEventsStub().EndClosing();

    constexpr int32_t kNextSession = 13;
    constexpr char kNextKey[] = "zyxwvuts";
    CStatus::GetStatus()->SetSessionId(kNextSession);
    DeleteEncryptedPref(GetPrefCipher(), std::to_string(kNextSession));
    auto next = AskKey(dialogs::KeyCheckValue(kNextKey, kNextSession));
    CKeyDlg* dialog = nullptr;
    const bool asked = Until([&] {
        dialog = TopLevel<CKeyDlg>();
        return dialog && dialog != old;
    });
    // ASSERT_TRUE leaves the test at once, and the destructor of a std::async future waits for its
    // thread. The blocked question must be released first, or a failure would become a hang.
    if (!asked)
        services->ReleaseEventWait();
    ASSERT_TRUE(asked) << "the old dialog stays in place of the new question";
    EXPECT_FALSE(Answered(next)) << "the join waits for the user";
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), kNextKey);
    QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    const bool answered = Until([&] { return Answered(next); });
    if (!answered)
        services->ReleaseEventWait();
    ASSERT_TRUE(answered);
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), kNextKey);
    // A box here would mean that the new key had been tested against the check value of session 12
    // instead of 13.
    EXPECT_TRUE(m_ui.boxes.empty()) << "no wrong key";
    EXPECT_TRUE(Until([] { return TopLevel<CKeyDlg>() == nullptr; }));
}

// Unlike a join, creating a session has the key typed into two fields, and the server is sent the
// check value derived from key and session id, not the key itself.
TEST_F(WindowedDialogs, ANewSessionsKeyReachesTheServerAsItsCheckValue) {
    services->SetEncryptNewSession(true);
    services->CreateSession("Take 1", 3, 44100, 16);
    auto question = AskKey("");
    CKeyDlg* dialog = nullptr;
    ASSERT_TRUE(Until([&] { return (dialog = TopLevel<CKeyDlg>()) != nullptr; }));
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1146), kKey);
    QTest::keyClicks(Control<QLineEdit>(*dialog, 1148), kKey);
    QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Answered(question); }));
    EXPECT_EQ(calls.Matching("facade SetEncryptionKey"),
              std::vector<std::string>{"facade SetEncryptionKey " +
                                       dialogs::KeyCheckValue(kKey, kSession)});
}

TEST_F(WindowedDialogs, PermissionsOpenOnceAndSendTheEditedList) {
    services->EditPermissions(77, 2);
    CPermissionsDialog* dialog = nullptr;
    ASSERT_TRUE(Until([&] { return (dialog = TopLevel<CPermissionsDialog>()) != nullptr; }));
    services->EditPermissions(77, 2);
    // Gives a wrongly opened second dialog the chance to appear before the visible ones are
    // counted.
    Pump();
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        open += qobject_cast<CPermissionsDialog*>(widget) && widget->isVisible();
    EXPECT_EQ(open, 1);

    // The server's answer: owner ann, user bob at level 2.
    std::vector<uint8_t> bytes{0, 0, 0, 3, 'a', 'n', 'n', 0,   0, 0, 1, 0, 0, 0,
                               2, 0, 0, 0, 3,   'b', 'o', 'b', 1, 0, 0, 0, 0};
    CPersistentMemoryBuffer answer(1024);
    // Numbers take four bytes, high byte first: 0, 0, 0, 3 precedes the three letters of "ann",
    // and again those of "bob".
    answer.Write(bytes.data(), 1, static_cast<unsigned int>(bytes.size()));
    services->OnPermissions(&answer);
    // One row is expected: bob is listed, while the owner ann is not.
    ASSERT_TRUE(Until([&] { return Control<QListWidget>(*dialog, 1142)->count() == 1; }));
    QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return TopLevel<CPermissionsDialog>() == nullptr; }));
    // Closed: the services open a new one.
    services->EditPermissions(5, 1);
    ASSERT_TRUE(Until([] { return TopLevel<CPermissionsDialog>() != nullptr; }));
    // Top-level windows are shared by the whole process, so a dialog left showing could be found
    // by a later test.
    TopLevel<CPermissionsDialog>()->reject();
}

TEST_F(WindowedDialogs, TheCacheMirrorChoiceIsSavedBeforeTheJoinGoesOn) {
    GetPreferences()->DeleteValue(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDatabaseKey);
    GetPreferences()->SetString(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDefaultKey, "");
    // The stored values are cleared before the release, so that the object fetched next does not
    // bring back configurations from an earlier test.
    ReleaseCacheMirrorPrefs();
    auto prefs = GetCacheMirrorPrefs();
    prefs->AddConfig("Studio")->SetServer("127.0.0.1");
    prefs->SetDefaultConfig("");
    prefs->Save();

    // The handler is set up before the question is put, because a modal dialog runs its own event
    // loop and the test's code does not continue until it closes.
    WhenModal([](QDialog& select) {
        Choose(Control<QComboBox>(select, 1064), "Studio");
        QTest::mouseClick(Control<QPushButton>(select, 1), Qt::LeftButton);
    });
    auto asked = std::async(std::launch::async, [this] {
        services->GetEventsStub().OnCacheMirrorConfigNeeded(kSession, "Band", "Take 1");
    });
    ASSERT_TRUE(Until(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(mirror::IsMirrored(mirror::LookUpSessionConfig(kSession)));
    // The preferences are fetched again, after the question has returned, to see the state the
    // transfer would find. The label joins the two names passed in: "Band" and "Take 1" give "Band
    // : Take 1".
    const auto saved = GetCacheMirrorPrefs();
    EXPECT_EQ(saved->FindConfigForSession(kSession)->GetName(), "Studio");
    EXPECT_EQ(saved->FindConfig("Studio")->GetSessionLabel(kSession), "Band : Take 1");
    EXPECT_EQ(saved->DefaultName(), "Studio");

    // The mirror fails: "Don't Mirror" moves the session before the transfer
    // looks again.
    WhenModal([](QDialog& error) {
        QTest::mouseClick(Control<QPushButton>(error, 1081), Qt::LeftButton);
    });
    auto failed = std::async(std::launch::async, [this] {
        // The code does not fit a signed 32-bit integer, so the cast is needed; it arrives as
        // -2079063808 with the same bits.
        services->GetEventsStub().OnCacheMirrorError(static_cast<int32_t>(0x84140100), kSession);
    });
    ASSERT_TRUE(Until(
        [&] { return failed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // As the transfer looks the session up again: no longer mirrored.
    EXPECT_TRUE(mirror::LookUpSessionConfig(kSession)->IsWanSessions());
    EXPECT_FALSE(mirror::IsMirrored(mirror::LookUpSessionConfig(kSession)));
}

} // namespace
} // namespace vsm::test
