// The "Enter Key" and "New Key" dialogs: when OK is available, what each
// refusal says, the four tries, and what each way out leaves behind.
#include "control/dialogs/KeyDlg.h"
#include "control/dialogs/GenerateKeyDlg.h"
#include "control/dialogs/SessionKeyRules.h"
#include "persistence/PrefCipher.h"
#include "tests/control/dialogs/DialogTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using namespace vsm::dialogs;
using namespace vsm::test;

// Drives the key dialog through its control numbers, against services that record calls and a UI
// service that answers the boxes. A fixture test opens the dialog, types or clicks, and then reads
// up to four traces: the boxes, the calls to the services, the key remembered in the encrypted
// preferences and the unsaved session key. Both key stores outlive a test, so the fixture empties
// them before a dialog exists. The dialog goes by deferred deletion, so Gone has to deliver that
// event before the release of the wait can be seen. The last test runs the Generate dialog alone,
// without the fixture.
constexpr int32_t kSession = 12;
// Eight characters, the shortest key for which a new session enables OK.
constexpr char kKey[] = "abcdefgh";
// The leading "box" is how the UI service records a plain message; a question is recorded with
// "ask" instead.
constexpr char kRefused[] = "box You must enter the correct key to access an encrypted session.  "
                            "You will not be allowed to download media for this session.";

// The dialog is held through a QPointer because it is deleted after closing, and the tests then
// check the pointer for null.
class KeyDlgTest : public ::testing::Test {
protected:
    // A key left for session 12 by an earlier test would be filled in when the dialog opens, and
    // an old session key would hide that the dialog stored none.
    KeyDlgTest() {
        DeleteEncryptedPref(GetPrefCipher(), std::to_string(kSession));
        SetUnsavedSessionKey(GetPrefCipher(), "");
    }
    // Covers tests that end with the dialog open or still waiting for its deletion; once it is
    // gone the pointer is null and the delete does nothing. The members are still alive here, so a
    // release of the wait during deletion finds m_services.
    ~KeyDlgTest() override { delete m_dialog.data(); }

    // New keys go with an empty check value. A key that the dialog should find remembered has to
    // be stored before this call.
    void Open(bool newKey, const std::string& checkValue) {
        m_dialog = new CKeyDlg(newKey, checkValue, kSession, [this] { return &m_services; });
        m_dialog->Create();
    }
    template <typename T> T* Get(int id) { return Control<T>(*m_dialog, id); }
    QLineEdit* KeyField() { return Get<QLineEdit>(1146); }
    QLineEdit* Retyped() { return Get<QLineEdit>(1148); }
    QPushButton* Ok() { return Get<QPushButton>(1); }
    // The fields are cleared first because keyClicks adds to the text already there.
    void Type(const QString& key, const QString& again) {
        KeyField()->clear();
        Retyped()->clear();
        QTest::keyClicks(KeyField(), key);
        QTest::keyClicks(Retyped(), again);
    }
    // A disabled button ignores the click, so a box or a stored key that follows also shows that
    // OK was enabled.
    void PressOk() { QTest::mouseClick(Ok(), Qt::LeftButton); }
    // The dialog closed and, once deleted, released the wait.
    bool Gone() {
        // A test body runs no event loop of its own, so the pending deletion has to be delivered
        // by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_dialog.isNull() && !m_services.calls.empty() &&
               m_services.calls.back() == "ReleaseEventWait";
    }
    // The literal is kSession written as text and must change with it. A missing entry reads as an
    // empty string.
    std::string Remembered() { return GetEncryptedPref(GetPrefCipher(), "12", ""); }
    std::string SessionKey() { return GetUnsavedSessionKey(GetPrefCipher()); }

    RecordingControlServices m_services;
    AnsweringUiService m_ui;
    QPointer<CKeyDlg> m_dialog;
};

TEST_F(KeyDlgTest, NewKeyNeedsEightCharactersTypedTwice) {
    Open(true, "");
    EXPECT_TRUE(Get<QWidget>(1150)->isVisible());
    EXPECT_TRUE(Retyped()->isVisible());
    // Seven characters match but are too short; the next pair has eight in the first field but
    // differs in the second.
    Type("abcdefg", "abcdefg");
    EXPECT_FALSE(Ok()->isEnabled());
    Type("abcdefgh", "abcdefg");
    EXPECT_FALSE(Ok()->isEnabled());
    Type("abcdefgh", "abcdefgh");
    EXPECT_TRUE(Ok()->isEnabled());
    SaveScreenshot(*m_dialog, "session-key-new");
}

TEST_F(KeyDlgTest, RefusalsKeepTheDialogOpen) {
    Open(true, "");
    // One more than the limit of 32. Too long a key does not disable OK; it is refused with a box
    // on the click.
    const QString tooLong(33, 'k');
    Type(tooLong, tooLong);
    PressOk();
    // Eleven characters, so the length passes and only the hyphen is refused.
    Type("hyphen-ated", "hyphen-ated");
    PressOk();
    EXPECT_EQ(m_ui.boxes,
              (std::vector<std::string>{"box Please enter a key between 8 and 32 characters.",
                                        "box Keys must be composed of alpha numeric characters."}));
    EXPECT_FALSE(m_dialog.isNull());
    EXPECT_TRUE(m_services.calls.empty());
}

TEST_F(KeyDlgTest, AcceptedNewKeyIsSentAsItsCheckValueAndShown) {
    Open(true, "");
    Type("with spaces 1", "with spaces 1");
    PressOk();
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(m_ui.boxes[0], "box Warning: You are responsible for storing your key in a secure "
                             "location.\r\nMedia cannot be decrypted without this key: "
                             "\r\n\r\nwith spaces 1");
    // Without the remember box ticked, the key is kept only as the unsaved session key, which is
    // why the warning above spells it out.
    EXPECT_EQ(SessionKey(), "with spaces 1");
    EXPECT_EQ(Remembered(), "");
    // Only the check value, made from the key and the session number, has gone out so far. The
    // release of the wait is added when Gone lets the dialog be deleted.
    ASSERT_EQ(m_services.calls.size(), 1u);
    EXPECT_EQ(m_services.calls[0], "SetSessionKey " + KeyCheckValue("with spaces 1", kSession));
    EXPECT_TRUE(Gone());
}

TEST_F(KeyDlgTest, RememberedNewKeyGoesToTheEncryptedPreferences) {
    Open(true, "");
    Type(kKey, kKey);
    // Ticking the box swaps the store: the key goes to the preferences, the unsaved session key
    // stays empty and no warning appears.
    Get<QCheckBox>(1145)->setChecked(true);
    PressOk();
    EXPECT_TRUE(m_ui.boxes.empty());
    EXPECT_EQ(Remembered(), kKey);
    EXPECT_EQ(SessionKey(), "");
    EXPECT_TRUE(Gone());
}

TEST_F(KeyDlgTest, CancellingANewKeyAsksThenLeavesCancel) {
    Open(true, "");
    // This answers the confirming question: Cancel returns to the dialog, and Ok further down lets
    // it close.
    m_ui.reply = pui::BoxReply::Cancel;
    QTest::mouseClick(Get<QPushButton>(2), Qt::LeftButton);
    EXPECT_FALSE(m_dialog.isNull()) << "the user went back";
    m_ui.reply = pui::BoxReply::Ok;
    QTest::mouseClick(Get<QPushButton>(2), Qt::LeftButton);
    EXPECT_EQ(m_ui.boxes.size(), 2u);
    // A search from position 0 backwards can match only at the start, so this compares the
    // beginning of the question and leaves its remaining text open.
    EXPECT_EQ(m_ui.boxes[1].rfind("ask If you continue, this session will be unencrypted.", 0), 0u);
    EXPECT_EQ(SessionKey(), kCancelledKey);
    EXPECT_TRUE(Gone());
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"ReleaseEventWait"})
        << "no check value sent";
}

TEST_F(KeyDlgTest, ExistingSessionAsksOnceWithoutRetyping) {
    Open(false, KeyCheckValue(kKey, kSession));
    EXPECT_EQ(Get<QLabel>(1153)->text().toStdString(), "Please enter the key for this session");
    EXPECT_FALSE(Get<QWidget>(1150)->isVisible());
    EXPECT_FALSE(Retyped()->isVisible());
    EXPECT_FALSE(Get<QWidget>(1152)->isVisible());
    EXPECT_FALSE(Ok()->isEnabled());
    // The minimum of eight characters does not hold back OK here; one character is enough.
    QTest::keyClicks(KeyField(), "a");
    EXPECT_TRUE(Ok()->isEnabled());
    SaveScreenshot(*m_dialog, "session-key-join");
    // Remembering asks for it twice.
    Get<QCheckBox>(1145)->setChecked(true);
    EXPECT_TRUE(Retyped()->isVisible());
    // The second field is empty and so does not match the "a" in the first.
    EXPECT_FALSE(Ok()->isEnabled());
}

TEST_F(KeyDlgTest, TheFourthWrongKeyClosesAndForgetsTheRememberedKey) {
    // Stored before Open, so that the dialog starts with this key filled in and the remember box
    // ticked.
    SetEncryptedPref(GetPrefCipher(), "12", "wrong key 1");
    Open(false, KeyCheckValue(kKey, kSession));
    EXPECT_EQ(KeyField()->text().toStdString(), "wrong key 1");
    EXPECT_TRUE(Get<QCheckBox>(1145)->isChecked());
    // Nothing is typed between the tries: the prefilled key must leave OK enabled each time. Tries
    // 1 to 3 each add one box, and the fourth closes the dialog.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        PressOk();
        ASSERT_FALSE(m_dialog.isNull()) << attempt;
    }
    EXPECT_EQ(m_ui.boxes, std::vector<std::string>(3, "box You have entered the wrong key."));
    PressOk();
    EXPECT_EQ(m_ui.boxes.back(), kRefused);
    EXPECT_EQ(Remembered(), "");
    // Running out of tries leaves the session key empty, whereas cancelling leaves kCancelledKey.
    EXPECT_EQ(SessionKey(), "");
    EXPECT_TRUE(Gone());
}

TEST_F(KeyDlgTest, RightKeyOfAnExistingSession) {
    Open(false, KeyCheckValue(kKey, kSession));
    QTest::keyClicks(KeyField(), kKey);
    PressOk();
    EXPECT_TRUE(m_ui.boxes.empty()) << "nothing was remembered: no warning";
    EXPECT_EQ(SessionKey(), kKey);
    EXPECT_TRUE(Gone());
    // The check value came in with Open and none is sent back, so the release is the only call.
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"ReleaseEventWait"});
}

TEST_F(KeyDlgTest, UncheckingARememberedKeyForgetsItAndWarns) {
    SetEncryptedPref(GetPrefCipher(), "12", kKey);
    Open(false, KeyCheckValue(kKey, kSession));
    // With remembering off, the second field is hidden and the prefilled key can be accepted
    // without retyping.
    Get<QCheckBox>(1145)->setChecked(false);
    EXPECT_FALSE(Retyped()->isVisible());
    PressOk();
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_NE(m_ui.boxes[0].find("\r\n\r\nabcdefgh"), std::string::npos);
    EXPECT_EQ(Remembered(), "");
    EXPECT_EQ(SessionKey(), kKey);
}

TEST_F(KeyDlgTest, CancelOnAnEncryptedSessionTellsAndLeavesCancel) {
    SetEncryptedPref(GetPrefCipher(), "12", kKey);
    Open(false, KeyCheckValue(kKey, kSession));
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    EXPECT_EQ(m_ui.boxes, std::vector<std::string>{kRefused});
    EXPECT_EQ(SessionKey(), kCancelledKey);
    // Cancelling keeps the remembered key, unlike the fourth wrong try, which forgets it.
    EXPECT_EQ(Remembered(), kKey);
    EXPECT_TRUE(Gone());
}

TEST_F(KeyDlgTest, GeneratedKeyFillsBothFields) {
    Open(true, "");
    // Must be armed before the click below, which does not return until the Generate dialog has
    // ended.
    WhenModal([](QDialog& generate) {
        QTest::mouseClick(Control<QPushButton>(generate, 1), Qt::LeftButton);
    });
    QTest::mouseClick(Get<QPushButton>(1150), Qt::LeftButton);
    EXPECT_EQ(KeyField()->text().size(), 11);
    EXPECT_EQ(KeyField()->text(), Retyped()->text());
    EXPECT_TRUE(Ok()->isEnabled());
}

// A later join's question abandons the dialog while its Generate dialog
// runs: both close, no key is stored or sent, and the later wait is not
// released by this one.
TEST_F(KeyDlgTest, AbandonedWhileGeneratingClosesWithItsGenerateDialog) {
    Open(true, "");
    QPointer<QDialog> generateDialog;
    // Capturing the local by reference holds because the action runs inside the click below, while
    // this function is still on the stack.
    WhenModal([this, &generateDialog](QDialog& generate) {
        generateDialog = &generate;
        m_dialog->Abandon();
        // Had the generate dialog stayed open, OK would bring its key back.
        QTimer::singleShot(20, [still = QPointer<QDialog>(&generate)] {
            // The QPointer is null if the dialog has already gone. If it has not, this click ends
            // its modal loop, so that the test can go on to its checks.
            if (still)
                QTest::mouseClick(Control<QPushButton>(*still, 1), Qt::LeftButton);
        });
    });
    QTest::mouseClick(Get<QPushButton>(1150), Qt::LeftButton);
    // The Generate dialog is destroyed by the time the click returns; the key dialog itself may
    // still wait for the deferred deletion delivered next.
    EXPECT_TRUE(generateDialog.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_dialog.isNull());
    EXPECT_TRUE(m_services.calls.empty());
    EXPECT_EQ(SessionKey(), "");
}

TEST(GenerateKeyDlg, ProposesElevenCharactersAndNeedsMoreThanTen) {
    CGenerateKeyDlg dialog;
    auto* field = Control<QLineEdit>(dialog, 1147);
    auto* ok = Control<QPushButton>(dialog, 1);
    for (int proposal = 0; proposal < 20; ++proposal) {
        const std::string key = dialog.GetKey();
        EXPECT_EQ(key.size(), 11u);
        // The eight spaces make 19 characters, within 8 to 32, and spaces are allowed in a key, so
        // a problem could come only from the proposed characters.
        EXPECT_EQ(CheckKeyText(key + "        "), KeyProblem::None) << key;
        // Draws the next proposal, so each pass checks a new key and one more is left in the field
        // after the loop.
        QTest::mouseClick(Control<QPushButton>(dialog, 1150), Qt::LeftButton);
    }
    EXPECT_TRUE(ok->isEnabled());
    dialog.show();
    SaveScreenshot(dialog, "new-key");
    // Backspace removes the character before the cursor, so at position 0 it would delete nothing.
    // From the end it leaves ten, one too few here although the key dialog itself takes eight.
    field->setCursorPosition(11);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(dialog.GetKey().size(), 10u);
}

} // namespace
