// The reconnect countdown, the network preferences page and the mode warning,
// offscreen, with their screenshots.
#include "foundation/Preferences.h"
#include "platform/ui/ControlIds.h"
#include "shell/windows/ModeWarningDlg.h"
#include "shell/windows/NetworkPrefsDlg.h"
#include "shell/windows/ReconnectDlg.h"
#include "tests/shell/windows/WindowFakes.h"
#include "tests/support/Eventually.h"
#include "tests/support/QtTestApplication.h"
#include "transport/ServerEndpoint.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

namespace pui = vsm::platform::ui;
using vsm::test::Calls;
using vsm::test::ManualTimer;

// A unit takes the singular at exactly 1, so 61 reads "1 minute 1 second". The minutes part is
// left out below 60, while the seconds part stays even when it is 0: 60 gives "1 minute 0
// seconds". 150 splits into 2 times 60 plus 30.
TEST(ReconnectCountdown, TextsOfMinutesAndSeconds) {
    const struct {
        int32_t seconds;
        const char* text;
    } cases[] = {{90, "1 minute 30 seconds"},
                 {60, "1 minute 0 seconds"},
                 {1, "1 second"},
                 {0, "0 seconds"},
                 {61, "1 minute 1 second"},
                 {150, "2 minutes 30 seconds"},
                 {59, "59 seconds"}};
    for (const auto& c : cases)
        EXPECT_EQ(vsm::shell::ReconnectCountdownText(c.seconds), c.text) << c.seconds;
}

// Each dialog from Make works on the fixture's own state: what it asks of m_gluey lands in
// m_calls, and its timer runs through m_timer, so a test moves time by ticks and does not sleep.
// The dialog captures this fixture, so it has to be gone before the fixture is; the tests hold it
// in a local pointer.
class ReconnectTest : public ::testing::Test {
protected:
    std::unique_ptr<vsm::shell::CReconnectDlg> Make(int32_t seconds) {
        // The dialog owns the ManualTimer, but the state behind it belongs to the fixture. A test
        // can therefore tick and read the state after the dialog has closed, and two dialogs made
        // in one test share that state.
        return std::make_unique<vsm::shell::CReconnectDlg>(
            seconds, [this] { return &m_gluey; }, std::make_unique<ManualTimer>(m_timer));
    }
    ReconnectTest() { m_gluey.loggedOn = true; }
    Calls m_calls;
    // Takes a reference to m_calls, which has to stay declared above it, since members are built
    // in the order of declaration.
    vsm::test::RecordingGluey m_gluey{m_calls};
    ManualTimer::State m_timer;
};

// Three seconds take three ticks: the text goes from 3 to 2 to 1, and the third tick asks for the
// reconnect instead of showing 0. The list is checked as empty just before that tick, so an early
// request would be caught.
TEST_F(ReconnectTest, CountsDownEverySecondAndReconnectsAtZero) {
    auto dialog = Make(3);
    dialog->show();
    EXPECT_EQ(m_timer.interval, 1000);
    EXPECT_EQ(dialog->CountdownText(), "3 seconds");
    EXPECT_EQ(pui::findControl<QLabel>(dialog.get(), 1139)->text(), "3 seconds");
    vsm::test::Tick(m_timer);
    EXPECT_EQ(dialog->CountdownText(), "2 seconds");
    vsm::test::Tick(m_timer);
    EXPECT_EQ(dialog->CountdownText(), "1 second");
    EXPECT_TRUE(m_calls.empty());
    vsm::test::Tick(m_timer);
    EXPECT_EQ(m_calls, Calls{"Reconnect"});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(m_timer.running);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Why the last attempt failed stands under the countdown; without a reason
// nothing shows there.
TEST_F(ReconnectTest, ShowsTheReasonOfTheLastFailureBesideTheCountdown) {
    auto dialog = Make(120);
    auto* reason = dialog->findChild<QLabel*>("reason");
    ASSERT_NE(reason, nullptr);
    // The dialog has to be shown before the label is checked: Qt reports a child of a hidden
    // window as not visible, so the next check would pass for the wrong reason.
    dialog->show();
    EXPECT_FALSE(reason->isVisible());
    dialog->SetReason("The server cannot be reached.");
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(dialog->ReasonText(), "Last attempt: The server cannot be reached.");
    EXPECT_EQ(dialog->CountdownText(), "2 minutes 0 seconds");
    EXPECT_TRUE(vsm::test::SaveScreenshot(*dialog, "reconnect-reason"));
    // An empty reason hides the label again, so a reason from an earlier attempt does not linger.
    dialog->SetReason("");
    EXPECT_FALSE(reason->isVisible());
}

TEST_F(ReconnectTest, OneSecondReconnectsAtTheFirstTickAndZeroAtOnce) {
    auto one = Make(1);
    one->show();
    EXPECT_EQ(one->CountdownText(), "1 second");
    vsm::test::Tick(m_timer);
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Reconnect"});

    auto zero = Make(0);
    zero->show();
    // No tick is sent here: a countdown that starts at 0 asks for the reconnect through the event
    // loop, which the wait has to run. The wait depends on TakeCalls having emptied the list after
    // the first dialog; a leftover entry would end it at once.
    EXPECT_TRUE(vsm::test::Eventually([&] {
        QApplication::processEvents();
        return !m_calls.empty();
    }));
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Reconnect"});
    EXPECT_FALSE(zero->isVisible());
}

TEST_F(ReconnectTest, ButtonsReconnectOrLogOffOnce) {
    auto early = Make(90);
    early->show();
    EXPECT_EQ(early->CountdownText(), "1 minute 30 seconds");
    pui::findControl<QPushButton>(early.get(), 1)->click();
    EXPECT_FALSE(m_timer.running) << "the countdown stops with the dialog";
    // This tick comes after the button has closed the dialog. Had the countdown gone on, the list
    // compared next could hold more than the one "Reconnect".
    vsm::test::Tick(m_timer);
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Reconnect"});

    auto logoff = Make(60);
    logoff->show();
    pui::findControl<QPushButton>(logoff.get(), 2)->click();
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logoff true"});
    EXPECT_EQ(logoff->result(), QDialog::Rejected);
}

// The page reads the process's shared preference store, so a known server is written there before
// each test and deleted after it; otherwise it would leak into later tests. The message boxes of
// the page arrive in m_calls through m_ui, which is not handed to the sheet but has to live as
// long as it.
class NetworkPrefsTest : public ::testing::Test {
protected:
    NetworkPrefsTest() {
        GetPreferences()->SetString(kServerSection, kServerHostKey, "collab.example");
        GetPreferences()->SetLong(kServerSection, kServerPortKey, 9000);
    }
    ~NetworkPrefsTest() override {
        GetPreferences()->DeleteValue(kServerSection, kServerHostKey);
        GetPreferences()->DeleteValue(kServerSection, kServerPortKey);
    }
    Calls m_calls;
    vsm::test::RecordingUi m_ui{m_calls};
};

TEST_F(NetworkPrefsTest, ShowsStoresAndRefusesPortsOutsideOneTo32768) {
    vsm::shell::CNetworkPrefsSheet sheet(GetPreferences());
    sheet.show();
    vsm::shell::CNetworkPrefsDlg* page = sheet.Page();
    EXPECT_EQ(sheet.windowTitle(), "Preferences");
    EXPECT_EQ(pui::findControl<QLineEdit>(page, 1069)->text(), "collab.example");
    EXPECT_EQ(pui::findControl<QLineEdit>(page, 1079)->text(), "9000");
    EXPECT_TRUE(vsm::test::SaveScreenshot(sheet, "network-preferences"));

    auto* port = pui::findControl<QLineEdit>(page, 1079);
    // One value above the limit, one negative, zero, and one that is no number. Each refusal shows
    // one box and leaves the sheet open, which lets the next round press the same button again.
    for (const char* refused : {"32769", "-1", "0", "port"}) {
        port->setText(refused);
        pui::findControl<QPushButton>(&sheet, 1)->click();
        EXPECT_TRUE(sheet.isVisible()) << refused;
        EXPECT_EQ(vsm::test::TakeCalls(m_calls),
                  Calls{"box Please enter an integer between 1 and 32768."});
    }
    // The fallback of 0 differs from 9000, so this tells a kept value from one that a refused
    // entry overwrote or removed.
    EXPECT_EQ(GetPreferences()->GetLong(kServerSection, kServerPortKey, 0), 9000);
    pui::findControl<QLineEdit>(page, 1069)->setText("other.example");
    // The upper limit itself is accepted: 32768 closes the sheet and is stored, where 32769 was
    // refused above.
    port->setText("32768");
    pui::findControl<QPushButton>(&sheet, 1)->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(GetPreferences()->GetLong(kServerSection, kServerPortKey, 0), 32768);
    EXPECT_EQ(GetPreferences()->GetString(kServerSection, kServerHostKey, ""), "other.example");
}

// The defaults button changes the fields of the page and marks it as modified, but writes nothing
// to the store. Leaving by button 2 therefore still finds the old host there.
TEST_F(NetworkPrefsTest, UseDefaultsRestoresTheBuiltInServerAndCancelKeepsTheStore) {
    vsm::shell::CNetworkPrefsSheet sheet(GetPreferences());
    sheet.show();
    vsm::shell::CNetworkPrefsDlg* page = sheet.Page();
    EXPECT_FALSE(page->IsModified());
    pui::findControl<QPushButton>(page, 1044)->click();
    EXPECT_EQ(page->HostText().toStdString(), kDefaultServerHost);
    EXPECT_EQ(page->PortText(), "8190");
    EXPECT_TRUE(page->IsModified());
    pui::findControl<QPushButton>(&sheet, 2)->click();
    EXPECT_EQ(GetPreferences()->GetString(kServerSection, kServerHostKey, ""), "collab.example");
}

TEST(ModeWarning, ShowsItsTextsMovesItsButtonsAndKeepsTheBox) {
    // This dialog keeps the default height and serves as the yardstick: the second one is measured
    // against its height and the positions of its button and box.
    vsm::shell::CModeWarningDlg base;
    base.m_firstText = "one";
    base.m_secondText = "two";
    base.m_thirdText = "three";
    base.show();
    const int okY = pui::findControl<QWidget>(&base, 1)->y();
    // The position can be read although the box is hidden, since m_showCheckBox was not set here.
    const int boxY = pui::findControl<QWidget>(&base, 1046)->y();
    EXPECT_TRUE(pui::findControl<QLabel>(&base, 1174)->isVisible());
    EXPECT_FALSE(pui::findControl<QWidget>(&base, 1046)->isVisible());
    EXPECT_FALSE(pui::findControl<QWidget>(&base, 2)->isVisible());

    vsm::shell::CModeWarningDlg dialog;
    // A negative value shortens the dialog by 72 and moves both buttons and the check box up by
    // the same 72.
    dialog.m_extraHeight = -72;
    dialog.m_firstText = "You are about to send in the delivery mode.";
    dialog.m_secondText = "Collaboration stays closed while the delivery runs.";
    dialog.m_caption = "Delivery Mode";
    dialog.m_okText = "Continue";
    dialog.m_showCheckBox = true;
    dialog.m_showSecondButton = true;
    dialog.show();
    EXPECT_EQ(dialog.height(), base.height() - 72);
    EXPECT_EQ(pui::findControl<QWidget>(&dialog, 1)->y(), okY - 72);
    EXPECT_EQ(pui::findControl<QWidget>(&dialog, 2)->y(), okY - 72);
    EXPECT_EQ(pui::findControl<QWidget>(&dialog, 1046)->y(), boxY - 72);
    EXPECT_FALSE(pui::findControl<QLabel>(&dialog, 1174)->isVisible()) << "empty third text";
    EXPECT_EQ(pui::findControl<QLabel>(&dialog, 1172)->text(), dialog.m_firstText);
    EXPECT_EQ(dialog.windowTitle(), "Delivery Mode");
    EXPECT_EQ(pui::findControl<QPushButton>(&dialog, 1)->text(), "Continue");
    EXPECT_TRUE(pui::findControl<QWidget>(&dialog, 1046)->isVisible());
    EXPECT_TRUE(pui::findControl<QWidget>(&dialog, 2)->isVisible());
    EXPECT_TRUE(vsm::test::SaveScreenshot(dialog, "mode-warning"));

    // The box is read on the way out by the second button too: the dialog ends as rejected and
    // still keeps the user's tick.
    pui::findControl<QCheckBox>(&dialog, 1046)->setChecked(true);
    pui::findControl<QPushButton>(&dialog, 2)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.m_dontShowAgain);
    // Set to true by hand while the box is unchecked, so that the closing button has to overwrite
    // it; a value left as it was would show up here.
    base.m_dontShowAgain = true;
    pui::findControl<QPushButton>(&base, 1)->click();
    EXPECT_EQ(base.result(), QDialog::Accepted);
    EXPECT_FALSE(base.m_dontShowAgain) << "the unchecked box is the result";
}

// Paragraphs longer than the rows a text has in the dialog's layout: the
// dialog grows so that every word shows above the check box and the buttons,
// also where a smaller height was asked for.
TEST(ModeWarning, LongParagraphsShowWholeAboveTheButtons) {
    const QString paragraph =
        "If this box is checked, the notification each recipient receives carries the key in "
        "its text and as an attachment that starts the download. This is convenient, but mail "
        "is not enciphered, so a third party who reads it can receive the delivery too.";
    // Two ways to run out of room: two long texts in a dialog asked to be 72 shorter, and three
    // long texts at the default height.
    const struct {
        int extraHeight;
        bool third;
    } cases[] = {{-72, false}, {0, true}};
    for (const auto& c : cases) {
        vsm::shell::CModeWarningDlg dialog;
        dialog.m_extraHeight = c.extraHeight;
        dialog.m_firstText = paragraph;
        dialog.m_secondText = paragraph;
        if (c.third)
            dialog.m_thirdText = paragraph;
        dialog.m_showCheckBox = true;
        dialog.m_showSecondButton = true;
        dialog.show();
        const QWidget* ok = pui::findControl<QWidget>(&dialog, 1);
        const QWidget* box = pui::findControl<QWidget>(&dialog, 1046);
        // Holds the lower edge of the last visible text. The ids run from top to bottom, so each
        // text is compared with the one above it, and the box and button with the last one.
        int bottom = 0;
        for (int id : {1172, 1173, 1174}) {
            const QLabel* text = pui::findControl<QLabel>(&dialog, id);
            // A hidden text takes no room on screen, so its geometry must not count towards the
            // edge.
            if (!text->isVisible())
                continue;
            // heightForWidth gives the height the wrapped text needs at its present width; a label
            // lower than that would cut off its last rows.
            EXPECT_GE(text->height(), text->heightForWidth(text->width()))
                << "text " << id << " cut, extra height " << c.extraHeight;
            EXPECT_GE(text->y(), bottom) << "text " << id << " over the one above it";
            bottom = text->geometry().bottom();
        }
        EXPECT_GT(ok->y(), bottom) << c.extraHeight;
        EXPECT_GT(box->y(), bottom) << c.extraHeight;
        EXPECT_LE(ok->geometry().bottom(), dialog.height()) << c.extraHeight;
        if (c.extraHeight < 0) {
            EXPECT_TRUE(vsm::test::SaveScreenshot(dialog, "mode-warning-long-texts"));
        }
    }
}

} // namespace
