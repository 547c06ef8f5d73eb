// The Connect dialog between fakes: the saved password's scrambling and its
// file, the logon through the gluey with its progress window, the pages, the
// second start's hand-over, and logging on again with a saved password.
#include "shell/windows/ConnectDialog.h"
#include "foundation/Preferences.h"
#include "platform/ui/ControlIds.h"
#include "platform/window/Window.h"
#include "shell/StartUp.h"
#include "shell/windows/SavedPassword.h"
#include "tests/shell/windows/WindowFakes.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"
#include "transport/ShellMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace pui = vsm::platform::ui;
using vsm::shell::CVCLoginDialog;
using vsm::shell::CVCLoginProgress;
using vsm::test::Calls;

// The dialog tests compare stored text against this key too, so they hold only while the dialog
// scrambles with the same default. ScramblePassword reads it at even offsets: character j of a
// password uses byte 2 * j, and the 60th character needs byte 118.
const std::string kKey = vsm::shell::kDefaultScrambleKey;

// Checks the stored form byte by byte before the way back, so that a scrambler and unscrambler
// that are wrong in the same way can't pass together. "a" becomes two bytes, the sum of 'a' and
// the key's first byte, then a 1.
TEST(SavedPassword, ScramblesTwoBytesPerByteWithAFillerOfOne) {
    for (const std::string& password :
         std::vector<std::string>{"a", "secret", std::string(60, 'x'), "\xff\x01"}) {
        const std::optional<std::string> stored = vsm::shell::ScramblePassword(password, kKey);
        ASSERT_TRUE(stored) << password;
        ASSERT_EQ(stored->size(), 2 * password.size());
        for (size_t j = 0; j < password.size(); ++j) {
            // The addition is done in int and must be cut back to one byte, and char may be
            // signed. For the password byte 0xff and a key byte k, both sides come to k - 1.
            EXPECT_EQ(static_cast<unsigned char>((*stored)[2 * j]),
                      static_cast<unsigned char>(password[j] + kKey[2 * j]));
            EXPECT_EQ((*stored)[2 * j + 1], '\1');
        }
        EXPECT_EQ(vsm::shell::UnscramblePassword(*stored, kKey), password);
    }
    // An empty password succeeds with an empty text, which differs from the missing value that a
    // password too long for the key gives.
    EXPECT_EQ(vsm::shell::ScramblePassword("", kKey), std::string());
    EXPECT_EQ(vsm::shell::UnscramblePassword("", kKey), "");
    EXPECT_FALSE(vsm::shell::ScramblePassword(std::string(61, 'x'), kKey))
        << "the key has no bytes for the 61st";
}

// The characters sit at offsets 0, 2 and 4 of the stored text, so five bytes are enough for three
// characters and the sixth is a filler.
TEST(SavedPassword, AnOddLengthTextIsReadFromItsEvenPositions) {
    std::string stored = *vsm::shell::ScramblePassword("abc", kKey);
    stored.pop_back(); // "a" 1 "b" 1 "c": the last one counts
    EXPECT_EQ(vsm::shell::UnscramblePassword(stored, kKey), "abc");
    // Offsets 1 and 3 hold fillers. The zero at 3 also shows that reading goes by the text's
    // length and does not stop at a null byte.
    stored[1] = 'Z';
    stored[3] = '\0';
    EXPECT_EQ(vsm::shell::UnscramblePassword(stored, kKey), "abc") << "odd bytes are not read";
}

TEST(SavedPassword, AScrambledZeroByteSurvivesTheFile) {
    // The first byte plus the key's first byte is 256: a stored 0.
    const std::string password{static_cast<char>(256 - static_cast<unsigned char>(kKey[0])), 'q'};
    const std::string stored = *vsm::shell::ScramblePassword(password, kKey);
    // Guards the test itself: without a zero byte at the front, the file round trip below would
    // say nothing about texts cut at a null.
    ASSERT_EQ(stored[0], '\0');
    ASSERT_TRUE(vsm::shell::WriteStoredPassword(stored));
    EXPECT_EQ(vsm::shell::ReadStoredPassword(), stored);
    EXPECT_EQ(vsm::shell::UnscramblePassword(vsm::shell::ReadStoredPassword(), kKey), password);
    // Writing an empty text removes the file instead of leaving an empty one, and a missing file
    // reads back as an empty text. The fixture further down relies on this to start without a
    // saved password.
    ASSERT_TRUE(vsm::shell::WriteStoredPassword(""));
    EXPECT_FALSE(std::filesystem::exists(vsm::shell::PasswordFilePath()));
    EXPECT_EQ(vsm::shell::ReadStoredPassword(), "");
}

TEST(SavedPassword, AFileThatIsNotPlainReadsAsNoPassword) {
    const std::string path = vsm::shell::PasswordFilePath();
    // Clears what an earlier test may have left; removing a missing file is no error. The link and
    // the pipe below can each be made only while the path is free.
    std::filesystem::remove(path);
    const std::string target = path + ".target";
    // The target gets real content, so a reader that followed the link would return "xy" and not
    // the expected empty text.
    ASSERT_TRUE(vsm::shell::WriteStoredPassword("xy"));
    std::filesystem::rename(path, target);
    std::filesystem::create_symlink(target, path);
    EXPECT_EQ(vsm::shell::ReadStoredPassword(), "") << "a link is not followed";
    // This removes the link alone, which is why the target needs a removal of its own.
    std::filesystem::remove(path);
    std::filesystem::remove(target);
    // A pipe has no writer: opening it must not wait for one.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A reader that blocked here would show up as a hanging test, not as a failed comparison.
    EXPECT_EQ(vsm::shell::ReadStoredPassword(), "");
    std::filesystem::remove(path);
}

// A page that records its OK.
class FakePage : public vsm::shell::CVCLoginPage {
public:
    // The page keeps a reference to the call log, so the log must outlive it. Pages sharing one
    // log also record the order in which they were asked.
    FakePage(Calls& calls, std::string name) : m_calls(calls), m_name(std::move(name)) {}
    // Does not call the base class, so pressing OK on this page starts no logon.
    void OnOK() override { m_calls.push_back("OK " + m_name); }

private:
    Calls& m_calls;
    std::string m_name;
};

// Gives each test a dialog wired to fakes that write into one ordered log, so a test can compare
// both what was called and in which order. The password file and the preferences are real and
// shared between tests, hence the clearing at both ends.
class ConnectDialogTest : public ::testing::Test {
protected:
    // A new dialog fills itself from the saved password and user name, so both must be gone before
    // a test builds one.
    ConnectDialogTest() {
        vsm::shell::WriteStoredPassword("");
        GetPreferences()->DeleteValue(vsm::shell::kLogonSection, vsm::shell::kLogonUserKey);
    }
    ~ConnectDialogTest() override {
        vsm::shell::WriteStoredPassword("");
        // Runs events still queued while the log and the fakes exist; the members are destroyed
        // only after this body.
        QApplication::processEvents();
    }

    // The hooks capture the fixture, so a dialog built from them must not outlive it. The two
    // flags are read at each call, which lets a test change them after the dialog was made.
    CVCLoginDialog::Hooks Hooks() {
        CVCLoginDialog::Hooks hooks;
        hooks.gluey = [this] { return &m_gluey; };
        hooks.preferences = GetPreferences();
        hooks.openDeliveryFile = [this](const std::string& path) {
            m_calls.push_back("open " + path);
        };
        hooks.isModal = [this] { return m_modal; };
        hooks.deliveryWindowOpen = [this] { return m_deliveryWindow; };
        hooks.linkHost = [this](vsm::platform::WindowHandle host) {
            m_calls.push_back("link " + std::to_string(host));
        };
        hooks.about = [this] { m_calls.push_back("about"); };
        return hooks;
    }

    // Fills the controls only, 1000 with the user and 1001 with the password; nothing is logged on
    // until button 1 is clicked.
    void Type(CVCLoginDialog& dialog, const QString& user, const QString& password) {
        pui::findControl<QLineEdit>(&dialog, 1000)->setText(user);
        pui::findControl<QLineEdit>(&dialog, 1001)->setText(password);
    }

    // Every file of the home but the password's own.
    bool HomeHolds(const std::string& bytes) {
        for (const auto& entry : std::filesystem::directory_iterator(getenv("VESMAR_HOME"))) {
            if (!entry.is_regular_file() ||
                entry.path().filename() == vsm::shell::kPasswordFileName)
                continue;
            // Compares raw bytes, so a password inside a binary database file is found as well as
            // one in plain text.
            if (vsm::test::readFile(entry.path().string()).find(bytes) != std::string::npos)
                return true;
        }
        return false;
    }

    // Declared ahead of the fakes because they are constructed with a reference to it, and members
    // are built in declaration order.
    Calls m_calls;
    vsm::test::RecordingGluey m_gluey{m_calls};
    vsm::test::RecordingUi m_ui{m_calls};
    bool m_modal = false;
    bool m_deliveryWindow = false;
};

// Three dialogs follow one another and share only what is stored: the first saves, the second
// loads the password, logs on with it and drops it, the third finds nothing.
TEST_F(ConnectDialogTest, ASavedPasswordLivesInItsOwnFileAndComesBack) {
    const std::string password = "Zebra-Crossing-42";
    {
        CVCLoginDialog dialog(Hooks());
        EXPECT_EQ(dialog.windowTitle(), "Connect to Vesmar Network ");
        dialog.show();
        Type(dialog, "Ann", QString::fromStdString(password));
        // The fixture left no saved password, so the box starts unchecked and one click turns it
        // on.
        pui::findControl<QCheckBox>(&dialog, 1050)->click();
        EXPECT_TRUE(dialog.SavePassword());
        pui::findControl<QPushButton>(&dialog, 1)->click();
        EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logon Ann " + password});
        // Read through the class, not the dialog: the scrambled text is held outside any one
        // instance.
        EXPECT_EQ(CVCLoginDialog::GetScrambledPassword(),
                  *vsm::shell::ScramblePassword(password, kKey));
    }
    struct stat info {};
    ASSERT_EQ(::stat(vsm::shell::PasswordFilePath().c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(vsm::shell::ReadStoredPassword(), *vsm::shell::ScramblePassword(password, kKey));
    EXPECT_EQ(GetPreferences()->GetString("Logon", "UserID", ""), "Ann");
    EXPECT_EQ(GetPreferences()->GetString("Logon", "", "none"), "none");
    EXPECT_FALSE(HomeHolds(password)) << "the preference database never holds it";
    // The scrambled form must stay out of the other files too, since the key that reverses it is a
    // constant of the program.
    EXPECT_FALSE(HomeHolds(*vsm::shell::ScramblePassword(password, kKey)));

    {
        CVCLoginDialog again(Hooks());
        // The constructor alone has loaded the values; the dialog has not been shown yet.
        EXPECT_EQ(again.UserName(), "Ann");
        EXPECT_EQ(again.Password(), password);
        EXPECT_TRUE(again.SavePassword());
        EXPECT_EQ(pui::findControl<QLineEdit>(&again, 1001)->text().toStdString(), password);
        EXPECT_TRUE(pui::findControl<QCheckBox>(&again, 1050)->isChecked());
        again.show();
        pui::findControl<QPushButton>(&again, 1)->click();
        EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logon Ann " + password})
            << "the saved password logs on";
        ASSERT_NE(CVCLoginProgress::Open(), nullptr);
        // Closes the progress window this click opened, so that the steps below work on the dialog
        // alone.
        CVCLoginProgress::Open()->CloseWindow();
        // Turns saving off by direct calls, without clicking the box or pressing OK. The file is
        // checked after the scope ends, once the dialog is destroyed as well.
        again.OnSavePassword();
        again.UpdateData(true);
    }
    EXPECT_FALSE(std::filesystem::exists(vsm::shell::PasswordFilePath()))
        << "with the flag off nothing is kept";
    CVCLoginDialog third(Hooks());
    EXPECT_EQ(third.Password(), "");
    EXPECT_FALSE(third.SavePassword());
}

TEST_F(ConnectDialogTest, ALongPasswordLogsOnButIsNotSaved) {
    CVCLoginDialog dialog(Hooks());
    dialog.show();
    // One character over the limit of 60, the shortest password that can't be scrambled.
    const std::string password(61, 'p');
    Type(dialog, "ann", QString::fromStdString(password));
    dialog.SetSavePassword(true);
    pui::findControl<QPushButton>(&dialog, 1)->click();
    const Calls calls = vsm::test::TakeCalls(m_calls);
    // The warning comes first and does not stop the logon, which still receives all 61 characters.
    ASSERT_EQ(calls.size(), 2u);
    // rfind with position 0 tests for a prefix, so the rest of the message may change freely.
    EXPECT_EQ(calls[0].rfind("box Your password is longer than 60 characters.", 0), 0u);
    EXPECT_EQ(calls[1], "Logon ann " + password);
    EXPECT_FALSE(std::filesystem::exists(vsm::shell::PasswordFilePath()));
    EXPECT_FALSE(HomeHolds(password));
}

// Goes through the ways a logon ends without success, in turn: no user name, a refusal by the
// server, a gluey that throws, and Cancel. After each of them the dialog must be visible again or
// still, ready for another try.
TEST_F(ConnectDialogTest, TheProgressWindowHidesTheDialogUntilTheLogonFailsOrIsCancelled) {
    CVCLoginDialog dialog(Hooks());
    dialog.show();
    // With the user name empty, OK only writes a hint into the dialog; the gluey is not called.
    Type(dialog, "", "x");
    pui::findControl<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.ProgressText(), "Type your user name and password.");
    EXPECT_TRUE(m_calls.empty());

    Type(dialog, "ann", "wrong");
    pui::findControl<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logon ann wrong"});
    CVCLoginProgress* progress = CVCLoginProgress::Open();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->windowTitle(), "Connecting");
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(progress->Animating());
    EXPECT_EQ(progress->StatusText(), "Logon in Progress...");
    EXPECT_FALSE(pui::findControl<QPushButton>(progress, 1072)->isVisible()) << "Help is hidden";
    // Text given to the dialog is passed on to the progress window while that one covers for it.
    dialog.SetProgressText("Contacting server");
    EXPECT_EQ(progress->StatusText(), "Contacting server");
    EXPECT_TRUE(vsm::test::SaveScreenshot(*progress, "logon-progress"));

    // Plays the server's refusal: the progress window goes, the dialog returns and shows the
    // reason.
    dialog.ShowLogonFailed("Invalid username or password.");
    EXPECT_EQ(CVCLoginProgress::Open(), nullptr);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.ProgressText(), "Invalid username or password.");
    EXPECT_TRUE(pui::findControl<QLineEdit>(&dialog, 1000)->isEnabled()) << "it stays for input";

    // A gluey that throws at once fails the same way.
    m_gluey.failLogon = true;
    // Uses the name and password still in the fields from the attempt before.
    pui::findControl<QPushButton>(&dialog, 1)->click();
    m_gluey.failLogon = false;
    EXPECT_EQ(CVCLoginProgress::Open(), nullptr);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.ProgressText().isEmpty());
    m_calls.clear();

    // Cancel logs off even before any answer came.
    pui::findControl<QPushButton>(&dialog, 1)->click();
    progress = CVCLoginProgress::Open();
    ASSERT_NE(progress, nullptr);
    // Drops the entry for the logon just started, so the comparison below sees only what Cancel
    // causes.
    m_calls.clear();
    pui::findControl<QPushButton>(progress, 1043)->click();
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logoff true"});
    EXPECT_EQ(CVCLoginProgress::Open(), nullptr);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(pui::findControl<QPushButton>(&dialog, 1)->isEnabled());
}

// The logon progress window grows to show every word it is told, within
// the screen: a long server name, a long failure, a word longer than a row.
TEST_F(ConnectDialogTest, TheProgressWindowShowsItsWholeText) {
    // The forty letters offer no place to break, so this 76-character host name tests wrapping
    // inside a word as well as between words.
    const std::string host = "collaboration-eu-west-1." + std::string(40, 'a') + ".example.org";
    std::string failure;
    // Eight copies of a 65-character sentence make 520 characters, enough to need several rows.
    for (int i = 0; i < 8; ++i)
        failure += "The server refused the logon for a reason it explains at length. ";
    const std::vector<std::string> texts = {
        "Connecting to " + host + ":8190...",
        "Waiting for the server to answer the logon...",
        failure,
        std::string(300, 'W'),
    };
    // The window deletes itself once closed, and the QPointer turns null when that happens. It has
    // no parent and its gluey lookup gives null, which suffices because this test never cancels.
    QPointer<CVCLoginProgress> progress =
        new CVCLoginProgress([]() -> IVsmGluey* { return nullptr; }, nullptr);
    progress->show();
    const QRect screen = progress->screen()->availableGeometry();
    auto* label = pui::findControl<QLabel>(progress.data(), 1042);
    int step = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        progress->SetStatusText(vsm::shell::ShownServerText(text));
        // Lets the pending layout and resizing take effect; measured earlier, the label could
        // still have its size for the previous text.
        QApplication::processEvents();
        EXPECT_EQ(progress->StatusText().toStdString(), text);
        const QRect room = label->contentsRect();
        // Works out the space the label's own text needs when wrapped at its present width. A word
        // too long for the row makes the result wider than the room, and too many rows make it
        // higher.
        const QRect needed = label->fontMetrics().boundingRect(
            QRect(0, 0, room.width(), screen.height()), Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(needed.height(), room.height());
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
        EXPECT_TRUE(progress->rect().contains(label->geometry()));
        // frameGeometry includes the title bar and borders, so the window must fit the screen's
        // free area with them.
        EXPECT_TRUE(screen.contains(progress->frameGeometry()));
        EXPECT_TRUE(
            vsm::test::SaveScreenshot(*progress, "logon-progress-text-" + std::to_string(++step)));
    }
    progress->CloseWindow();
    // CloseWindow leaves the deletion as a posted event. Outside an event loop processEvents does
    // not carry out such deletions, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(progress.isNull());
}

TEST_F(ConnectDialogTest, ServerTextsShowTheirControlCharactersAsMarks) {
    CVCLoginDialog dialog(Hooks());
    dialog.show();
    Type(dialog, "ann", "secret");
    pui::findControl<QPushButton>(&dialog, 1)->click();
    ASSERT_NE(CVCLoginProgress::Open(), nullptr);
    // The escape and bell characters each become one mark, while "[2J" after the escape is
    // printable and stays as text.
    dialog.SetProgressText("Contacting\x1b[2J\x07 server");
    // The UTF-8 bytes of U+FFFD, the Unicode replacement character.
    const QString mark = QString::fromUtf8("\xEF\xBF\xBD");
    EXPECT_EQ(CVCLoginProgress::Open()->StatusText(),
              "Contacting" + mark + "[2J" + mark + " server");
    EXPECT_EQ(dialog.ProgressText(), "Contacting" + mark + "[2J" + mark + " server");
    dialog.ShowLogonFailed("Refused\x1b]0;owned\x07");
    EXPECT_EQ(dialog.ProgressText(), "Refused" + mark + "]0;owned" + mark);
}

// Hiding a QDialog normally ends its modal loop. Here the logon hides the dialog and the loop must
// go on until the close message arrives.
TEST_F(ConnectDialogTest, TheCloseRequestEndsItsLoopWithOk) {
    CVCLoginDialog dialog(Hooks());
    ASSERT_NE(dialog.Handle(), 0u);
    EXPECT_EQ(vsm::platform::findWindow("Connect to Vesmar Network "), dialog.Handle());
    // Queued before RunModal, this runs once the modal loop turns. The inner timer puts the close
    // message into a later turn, after the click that hid the dialog has fully returned.
    QTimer::singleShot(0, [&] {
        // The logon's progress window hides the dialog: its loop goes on.
        Type(dialog, "ann", "secret");
        pui::findControl<QPushButton>(&dialog, 1)->click();
        EXPECT_FALSE(dialog.isVisible());
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(vsm::platform::sendMessage(dialog.Handle(), WM_VC_CLOSE_WINDOW, 0, 0), 1);
        });
    });
    EXPECT_EQ(dialog.RunModal(), QDialog::Accepted);
    // The object still exists on the stack, but it no longer counts as the open dialog.
    EXPECT_EQ(CVCLoginDialog::Open(), nullptr) << "gone once it ended";
    EXPECT_EQ(CVCLoginProgress::Open(), nullptr);
}

// A progress window opened once the dialog ended (a receive locating its
// delivery, then saying why its key was refused) is not the dialog's: it
// stays when the dialog goes.
TEST_F(ConnectDialogTest, AProgressWindowOpenedAfterTheDialogEndedOutlivesIt) {
    QPointer<CVCLoginProgress> later;
    {
        CVCLoginDialog dialog(Hooks());
        QTimer::singleShot(0, [&] { dialog.OnCloseRequest(); });
        EXPECT_EQ(dialog.RunModal(), QDialog::Accepted);
        // Created after the loop ended but before the dialog's destructor runs at the end of this
        // scope, the moment at which the dialog could wrongly close it.
        later = new CVCLoginProgress([]() -> IVsmGluey* { return nullptr; }, nullptr);
        later->show();
    }
    // Carries out any deletion the destructor may have posted; without this, a window marked for
    // deletion would still look alive below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(later.isNull());
    EXPECT_TRUE(later->isVisible());
    EXPECT_EQ(CVCLoginProgress::Open(), later.data());
    later->CloseWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ConnectDialogTest, PagesTakeOkAndSelectPageChoosesTheSecondOrThird) {
    CVCLoginDialog dialog(Hooks());
    // Empties the sheet so that the two fakes are its only pages: "send" becomes the first tab and
    // "receive" the second.
    QTabWidget* sheet = dialog.Sheet();
    while (sheet->count() > 0)
        sheet->removeTab(0);
    dialog.AddPage(new FakePage(m_calls, "send"), "Send Delivery");
    dialog.AddPage(new FakePage(m_calls, "receive"), "Receive Delivery");
    dialog.OnOK();
    // The number is one more than the tab's position counted from 1: with these two tabs, 3 picks
    // "receive" and 2 picks "send".
    dialog.SelectPage(3);
    dialog.OnOK();
    // Numbers outside 2 and 3 change nothing, so the next OK still goes to "receive".
    for (int ignored : {1, 4, 0})
        dialog.SelectPage(ignored);
    dialog.OnOK();
    dialog.SelectPage(2);
    dialog.OnOK();
    EXPECT_EQ(m_calls, (Calls{"OK send", "OK receive", "OK receive", "OK send"}));
    EXPECT_EQ(dialog.ActivePage()->Owner(), &dialog);
}

// A second start while a logon runs: the dialog it finds by the title is
// hidden behind the "Connecting" window, which comes forward instead.
TEST_F(ConnectDialogTest, ASecondStartDuringALogonBringsTheProgressWindowForward) {
    CVCLoginDialog dialog(Hooks());
    dialog.show();
    // Opens the progress window without a logon; the fake gluey is not needed for this test.
    dialog.ShowLogonProgress();
    CVCLoginProgress* progress = CVCLoginProgress::Open();
    ASSERT_NE(progress, nullptr);
    ASSERT_FALSE(dialog.isVisible());
    // Minimized first, so that coming forward leaves a state that can be checked.
    progress->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(vsm::platform::sendMessage(dialog.Handle(), WM_VC_BRING_TO_FRONT, 0, 0), 1);
    EXPECT_FALSE(progress->windowState() & Qt::WindowMinimized) << "the visible window came back";
    EXPECT_FALSE(dialog.isVisible()) << "the hidden dialog stays hidden";
    progress->CloseWindow();
}

// Both ends of the range count: 16 and 31 are handled, while 15 and 32 are turned down and open no
// box.
TEST_F(ConnectDialogTest, SystemCommandsSixteenToThirtyOneShowTheAboutBox) {
    CVCLoginDialog dialog(Hooks());
    EXPECT_TRUE(dialog.OnSysCommand(16));
    EXPECT_TRUE(dialog.OnSysCommand(31));
    EXPECT_FALSE(dialog.OnSysCommand(32));
    EXPECT_FALSE(dialog.OnSysCommand(15));
    EXPECT_EQ(m_calls, (Calls{"about", "about"}));
}

TEST_F(ConnectDialogTest, HandOverLinksHostsAndOpensFilesAfterItsAnswerOnlyWhenNothingModalRuns) {
    CVCLoginDialog dialog(Hooks());
    // Sends one block the way a second start does and returns the dialog's answer, 1 for taken and
    // 0 for refused. The block is a local that is gone once the call returns, so whatever is used
    // later must have been copied from it.
    const auto send = [&](uintptr_t tag, const std::vector<uint8_t>& bytes) {
        vsm::platform::CopyData block{tag, static_cast<uint32_t>(bytes.size()), bytes.data()};
        return vsm::platform::sendMessage(dialog.Handle(), vsm::platform::WM_COPYDATA, 0,
                                          reinterpret_cast<vsm::platform::LParam>(&block));
    };
    // The path ends with a zero byte, which does not become part of the name that is opened.
    const std::vector<uint8_t> path{'/', 't', '.', 'v', 'x', 'n', 0};
    // Four bytes with the highest first: 4 * 256 + 0xD2 (210) gives host 1234.
    EXPECT_EQ(send(vsm::shell::VC_COPYDATA_HOST, {0, 0, 4, 0xD2}), 1);
    EXPECT_EQ(send(vsm::shell::VC_COPYDATA_HOST, {0, 4}), 0) << "too short";
    // Either flag alone is enough to refuse a file, so each is tried with the other one off. A
    // refused file is not kept for later, as the log below shows.
    m_modal = true;
    EXPECT_EQ(send(vsm::shell::VC_COPYDATA_OPEN_FILE, path), 0);
    m_modal = false;
    m_deliveryWindow = true;
    EXPECT_EQ(send(vsm::shell::VC_COPYDATA_OPEN_FILE, path), 0);
    m_deliveryWindow = false;
    EXPECT_EQ(send(vsm::shell::VC_COPYDATA_OPEN_FILE, path), 1);
    // The second start waits for the answer: the file opens after it, since
    // opening may show a box (an unreadable ticket) that waits for the user.
    EXPECT_EQ(m_calls, Calls{"link 1234"}) << "the file opened inside the hand-over";
    // The opening was queued by the accepted message and happens in this turn of the event loop.
    QApplication::processEvents();
    EXPECT_EQ(m_calls, (Calls{"link 1234", "open /t.vxn"}));
    // A tag the dialog does not know is refused even though the same bytes were accepted as a
    // path.
    EXPECT_EQ(send(0x1234, path), 0);
    m_modal = true;
    EXPECT_EQ(send(vsm::shell::VC_COPYDATA_HOST, {0, 0, 0, 9}), 1) << "a host always links";
    EXPECT_EQ(m_calls, (Calls{"link 1234", "open /t.vxn", "link 9"}));
}

// Works without a dialog: the user name comes from the preferences and the password from the
// scrambled text passed in.
TEST_F(ConnectDialogTest, LogonWithSavedPasswordAsksUnlessResumingByItself) {
    GetPreferences()->SetString("Logon", "UserID", "bob");
    const std::string scrambled = *vsm::shell::ScramblePassword("hunter2", kKey);
    CVCLoginDialog::ResumeHooks hooks;
    hooks.gluey = &m_gluey;
    hooks.preferences = GetPreferences();
    // Captured by reference, so changing it later changes the answer the same hook gives.
    bool agree = false;
    hooks.confirmResume = [&] {
        m_calls.push_back("confirm");
        return agree;
    };
    hooks.deleteStateFile = [&] { m_calls.push_back("delete state"); };
    // A refusal deletes the state file and starts no logon, yet the scrambled password is still
    // taken over, as the check after it shows.
    EXPECT_FALSE(CVCLoginDialog::LogonWithSavedPassword(scrambled, hooks));
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), (Calls{"confirm", "delete state"}));
    EXPECT_EQ(CVCLoginDialog::GetScrambledPassword(), scrambled);

    agree = true;
    EXPECT_TRUE(CVCLoginDialog::LogonWithSavedPassword(scrambled, hooks));
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), (Calls{"confirm", "Logon bob hunter2"}));
    ASSERT_NE(CVCLoginProgress::Open(), nullptr);
    EXPECT_EQ(CVCLoginProgress::Open()->windowTitle(), "Connecting");
    // Cancel works here too, although this progress window was opened with no dialog behind it.
    CVCLoginProgress::Open()->OnCancel();
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logoff true"});

    // Until now this hook was unset, which counts as not resuming by itself. Once it answers true,
    // the question is skipped and the log holds no "confirm".
    hooks.autoResume = [] { return true; };
    EXPECT_TRUE(CVCLoginDialog::LogonWithSavedPassword(scrambled, hooks));
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logon bob hunter2"});
    CVCLoginProgress::Open()->CloseWindow();

    // A logon that cannot start leaves no progress window behind.
    m_gluey.failLogon = true;
    // The fake records the call before it fails, so the log has the logon although the result is
    // false.
    EXPECT_FALSE(CVCLoginDialog::LogonWithSavedPassword(scrambled, hooks));
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logon bob hunter2"});
    EXPECT_EQ(CVCLoginProgress::Open(), nullptr);
}

} // namespace
