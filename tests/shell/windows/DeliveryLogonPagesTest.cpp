// The Connect dialog's delivery pages between fakes: the key page offers
// Receive only for a whole key, the send page logs on through the dialog,
// and the web buttons open the site the server host picks.
#include "shell/windows/DeliveryLogonPages.h"

#include "delivery/controller/DeliveryWebSite.h"
#include "foundation/Preferences.h"
#include "platform/UniqueFd.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/ui/ControlIds.h"
#include "shell/HeadlessOutput.h"
#include "shell/windows/SavedPassword.h"
#include "shell/windows/WindowedFrontEnd.h"
#include "tests/shell/windows/WindowFakes.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"
#include "transport/ServerEndpoint.h"
#include "transport/UiEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <vector>

namespace {

namespace pui = vsm::platform::ui;
using vsm::shell::CVCLoginDialog;
using vsm::shell::CVCLoginProgress;
using vsm::test::Calls;
using vsm::test::TakeCalls;

// Whole keys in these tests are 29 characters: 15, a hyphen, then 13. The cut points below depend
// on this: substr(0, 28) drops the last character, and substr(0, 16) splits just behind the
// hyphen.
const std::string kLogonKey = "abcdefghijk2345-mnpqrstuvwxyz";

// The fixture builds the dialog over fakes that write what happens into one list, m_calls, as
// plain text such as "open ..." or "settings". A test acts on the page in front and then compares
// the whole list, so an extra call fails it as much as a missing one.
class DeliveryLogonPagesTest : public ::testing::Test {
protected:
    // The stored password is emptied before the dialog is built, so that the password fields start
    // empty whatever ran earlier.
    DeliveryLogonPagesTest() {
        vsm::shell::WriteStoredPassword("");
        MakeDialog();
    }
    // Also called in the middle of a test, to get a dialog that starts from changed preferences.
    // The old dialog is destroyed first, so two never exist together. The hooks capture this, so
    // the dialog must not outlive the fixture.
    void MakeDialog() {
        m_dialog.reset();
        CVCLoginDialog::Hooks hooks;
        hooks.gluey = [this] { return &m_gluey; };
        hooks.preferences = GetPreferences();
        hooks.settings = [this] { m_calls.push_back("settings"); };
        m_dialog = std::make_unique<CVCLoginDialog>(std::move(hooks));
        vsm::shell::DeliveryLogonHooks pageHooks;
        pageHooks.receiveByKey = [this](const std::string& key) {
            m_calls.push_back("receive " + key);
        };
        pageHooks.openPage = [this](const std::string& url) { m_calls.push_back("open " + url); };
        pageHooks.preferences = GetPreferences();
        pageHooks.configFolders = {m_config.path()};
        // The pages are added to a finished dialog: until this call there is no Send or Receive
        // page for SelectPage to bring to the front.
        vsm::shell::UseDeliveryPages(*m_dialog, pageHooks);
    }
    // The dialog goes first, while the list and the fakes its hooks reach are still alive. The
    // server host and the password are process-wide settings that single tests write, so they are
    // cleared here for the next test. Events still posted are delivered last.
    ~DeliveryLogonPagesTest() override {
        m_dialog.reset();
        GetPreferences()->DeleteValue(kServerSection, kServerHostKey);
        vsm::shell::WriteStoredPassword("");
        QApplication::processEvents();
    }

    // Looks only on the page in front, so the same id gives another control after SelectPage: 1 is
    // the Receive button on page 3 and the logon button on page 2. Select the page first. The
    // check is an EXPECT because ASSERT macros work only in functions returning void.
    template <typename T> T* Control(int id) {
        T* control = pui::findControl<T>(m_dialog->ActivePage(), id);
        EXPECT_NE(control, nullptr) << id;
        return control;
    }

    // Member order matters: the list comes before the fakes constructed from it, and the dialog
    // comes last so that it is destroyed before anything its hooks use.
    Calls m_calls;
    vsm::test::RecordingGluey m_gluey{m_calls};
    vsm::test::RecordingUi m_ui{m_calls};
    // Starts without an RND.txt; the web button test writes one here to change the address that is
    // opened.
    vsm::test::TempFolder m_config;
    std::unique_ptr<CVCLoginDialog> m_dialog;
};

// Page numbers are not tab indexes: SelectPage(2) brings up the Send page at tab 0 and
// SelectPage(3) the Receive page at tab 1, while the logon page sits at tab 2 and has its own
// SelectLogonPage.
TEST_F(DeliveryLogonPagesTest, TheSheetHoldsSendThenReceiveBesideTheLogonPage) {
    QTabWidget* sheet = m_dialog->Sheet();
    ASSERT_EQ(sheet->count(), 3);
    EXPECT_EQ(sheet->tabText(0), "Send Delivery");
    EXPECT_EQ(sheet->tabText(1), "Receive Delivery");
    EXPECT_EQ(sheet->tabText(2), "Connect");
    EXPECT_TRUE(m_dialog->LogonPageInFront()) << "the page in front stays in front";
    // What one logon page takes, the other shows.
    auto* logonUser = pui::findControl<QLineEdit>(m_dialog->ActivePage(), 1000);
    // The field may already hold a remembered user, so it is cleared before typing. Key clicks
    // make the line edit report an edit by the user, which setText would not do.
    logonUser->clear();
    QTest::keyClicks(logonUser, "Ann");
    m_dialog->SelectPage(2);
    // The name was typed into field 1000 of the logon page and is read here from field 1002 of the
    // Send page, so it must have travelled through the dialog.
    EXPECT_EQ(Control<QLineEdit>(1002)->text(), "Ann");
    EXPECT_FALSE(m_dialog->LogonPageInFront());
    m_dialog->SelectLogonPage();
    EXPECT_TRUE(m_dialog->LogonPageInFront());
    m_dialog->SelectPage(3);
    EXPECT_NE(qobject_cast<vsm::shell::CGetDeliveryLoginPage*>(m_dialog->ActivePage()), nullptr);
    m_dialog->SelectPage(2);
    EXPECT_NE(qobject_cast<vsm::shell::CSendDeliveryLoginPage*>(m_dialog->ActivePage()), nullptr);
}

TEST_F(DeliveryLogonPagesTest, ReceiveIsOfferedForAWholeKeyInAnyTextAndCaseAndUsesTheKeyAlone) {
    m_dialog->SelectPage(3);
    auto* key = Control<QLineEdit>(1156);
    auto* receive = Control<QPushButton>(1);
    EXPECT_FALSE(receive->isEnabled());
    // The rows are a key one character short, a key broken by a space behind the hyphen, a whole
    // key inside a letter with a full stop right after it, the key in capitals, and no text. Only
    // the third and fourth hold a whole key.
    const struct {
        std::string text;
        bool enabled;
    } cases[] = {
        {kLogonKey.substr(0, 28), false},
        {"Your key: " + kLogonKey.substr(0, 16) + " " + kLogonKey.substr(16), false},
        {"Hello,\nyour delivery key is " + kLogonKey + ".\nRegards", true},
        {QString::fromStdString(kLogonKey).toUpper().toStdString(), true},
        {"", false},
    };
    // The rows share one field, so their order counts: the empty text follows an accepted key and
    // shows that the button is disabled again, not just that it starts disabled.
    for (const auto& c : cases) {
        key->setText(QString::fromStdString(c.text));
        EXPECT_EQ(receive->isEnabled(), c.enabled) << c.text;
    }

    // Capitals and surrounding words go in, but the expected call holds the bare key in small
    // letters: the page cuts the key out and folds its case before passing it on.
    key->setText("Key: " + QString::fromStdString(kLogonKey).toUpper() + " (pasted)");
    receive->click();
    EXPECT_EQ(TakeCalls(m_calls), Calls{"receive " + kLogonKey});
    EXPECT_NE(CVCLoginProgress::Open(), nullptr) << "the logon progress shows first";
}

TEST_F(DeliveryLogonPagesTest, TheDialogsOkWithoutAKeyAsksForOneAndQuitEnds) {
    m_dialog->SelectPage(3);
    for (const char* text : {"", "no key here"}) {
        Control<QLineEdit>(1156)->setText(text);
        // OnOK is called directly because the Receive button is disabled without a whole key, and
        // clicking a disabled button does nothing.
        m_dialog->OnOK();
        EXPECT_EQ(TakeCalls(m_calls), Calls{"box Please enter a delivery key"}) << text;
    }
    // A refused key must stop before the logon starts, so no progress window may be open.
    EXPECT_EQ(CVCLoginProgress::Open(), nullptr);
    Control<QPushButton>(2)->click();
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
}

TEST_F(DeliveryLogonPagesTest, CreateDeliveryNeedsAUserAndLogsOnThroughTheDialog) {
    m_dialog->SelectPage(2);
    // A name of blanks counts as no name. The single expected entry also shows that no logon was
    // tried after the message.
    Control<QLineEdit>(1002)->setText("  ");
    Control<QPushButton>(1)->click();
    EXPECT_EQ(TakeCalls(m_calls), Calls{"box You must enter a user name before logging in."});

    // The two blanks are still in the field and would otherwise end up in front of the typed name.
    Control<QLineEdit>(1002)->clear();
    QTest::keyClicks(Control<QLineEdit>(1002), "Ann");
    QTest::keyClicks(Control<QLineEdit>(1003), "Secret");
    EXPECT_EQ(m_dialog->UserName(), "Ann") << "the dialog keeps what is typed";
    Control<QCheckBox>(1004)->click();
    EXPECT_TRUE(m_dialog->SavePassword());
    Control<QPushButton>(1)->click();
    EXPECT_EQ(TakeCalls(m_calls), Calls{"Logon Ann Secret"});
    EXPECT_NE(CVCLoginProgress::Open(), nullptr);
    // The constructor emptied the store, so a value found now was written by this logon. Only its
    // presence is checked, not the form it is stored in.
    EXPECT_NE(vsm::shell::ReadStoredPassword(), "") << "saved as asked";

    // The page hooks have no settings entry, so this button has to reach the hook given to the
    // dialog itself.
    Control<QPushButton>(1077)->click();
    EXPECT_EQ(TakeCalls(m_calls), Calls{"settings"});
}

// Return in a field presses the OK of the page in front, also after the user
// pressed another button of the dialog (which takes the focus on its way).
TEST_F(DeliveryLogonPagesTest, ReturnInAFieldPressesThePageInFrontsOwnButton) {
    m_dialog->SetUserName("ann");
    m_dialog->SetPassword("pw");
    m_dialog->show();
    m_dialog->activateWindow();
    // Qt gives keyboard focus only within the active window, so the setFocus and the Return key
    // below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    m_dialog->SelectPage(2);
    // A real mouse click is needed here: click() would press the button without moving the focus,
    // and the focus move is what this test is about.
    QTest::mouseClick(Control<QPushButton>(1077), Qt::LeftButton);
    ASSERT_EQ(TakeCalls(m_calls), Calls{"settings"});

    const struct {
        int page; // 0: the collaboration logon page
        int field;
        std::string call;
    } cases[] = {
        {2, 1003, "Logon ann pw"},
        {3, 1156, "receive " + kLogonKey},
        {0, 1001, "Logon ann pw"},
    };
    for (const auto& c : cases) {
        if (c.page == 0)
            m_dialog->SelectLogonPage();
        else
            m_dialog->SelectPage(c.page);
        // Without a whole key, Return would bring up the request for one instead of the receive
        // call.
        if (c.page == 3)
            Control<QLineEdit>(1156)->setText(QString::fromStdString(kLogonKey));
        auto* field = Control<QLineEdit>(c.field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(TakeCalls(m_calls), Calls{c.call}) << "page " << c.page;
        // Each logon opened the progress window in the dialog's place.
        if (CVCLoginProgress* progress = CVCLoginProgress::Open())
            progress->CloseWindow();
        // The dialog is brought back and made active again, or the next row's field could not take
        // the focus.
        m_dialog->show();
        m_dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    }
}

// What the user types when the dialog shows goes into the first empty field
// of the page in front: with the user known from the last logon, the password.
TEST_F(DeliveryLogonPagesTest, TypingGoesIntoTheFirstEmptyFieldOfThePageInFront) {
    // Without a stored user the first empty field is the user name (1000 or 1002) or the key
    // (1156). With "ann" stored the name is already filled in, so typing belongs in the password
    // (1001 or 1003).
    const struct {
        const char* storedUser;
        int page; // 0: the collaboration logon page
        int field;
    } cases[] = {{"", 0, 1000}, {"", 3, 1156}, {"", 2, 1002}, {"ann", 0, 1001}, {"ann", 2, 1003}};
    for (const auto& c : cases) {
        // The user is stored before the dialog is built again, because the one made by the
        // constructor started from the earlier value.
        GetPreferences()->SetString(vsm::shell::kLogonSection, vsm::shell::kLogonUserKey,
                                    c.storedUser);
        MakeDialog();
        if (c.page == 0)
            m_dialog->SelectLogonPage();
        else
            m_dialog->SelectPage(c.page);
        m_dialog->show();
        m_dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
        // The test asks Qt where the focus is and does not set it, since the dialog's own choice
        // of field is what is being checked.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "page " << c.page;
        QTest::keyClicks(focus, "typed");
        EXPECT_EQ(Control<QLineEdit>(c.field)->text(), "typed")
            << "page " << c.page << ", user " << c.storedUser;
    }
}

// Runs in two halves: first with no server host set and no RND.txt, where the default site and the
// code "DEF" apply, then with both present.
TEST_F(DeliveryLogonPagesTest, TheWebButtonsOpenTheSiteTheServerHostPicks) {
    m_dialog->SelectPage(2);
    Control<QPushButton>(3)->click();
    Control<QPushButton>(4)->click();
    EXPECT_EQ(TakeCalls(m_calls), (Calls{"open " + RegistrationPageUrl(kDeliveryWebBase, "DEF"),
                                         "open " + AccountPageUrl(kDeliveryWebBase)}));

    // The host and the file appear after the dialog was built and take effect on the next click,
    // so the pages must look them up when a button is pressed. From "SC = MX7" only MX7 goes into
    // the registration address; the account address carries no code.
    GetPreferences()->SetString(kServerSection, kServerHostKey, "qa1.vesmar.example");
    vsm::test::writeFile(m_config.file("RND.txt"), "SC = MX7\r\n");
    Control<QPushButton>(3)->click();
    Control<QPushButton>(4)->click();
    EXPECT_EQ(TakeCalls(m_calls), (Calls{"open https://qa1.vesmar.example/delivery/MX7/deliveryreg",
                                         "open https://qa1.vesmar.example/delivery/bill/"}));
}

TEST_F(DeliveryLogonPagesTest, Screenshots) {
    // The name is set while neither delivery page is in front, so the Send page has to pick it up
    // by the time it is selected.
    m_dialog->SetUserName("ann");
    m_dialog->SelectPage(3);
    m_dialog->SelectPage(2);
    m_dialog->show();
    EXPECT_EQ(Control<QLineEdit>(1002)->text(), "ann") << "a page shown again shows the values";
    EXPECT_TRUE(vsm::test::SaveScreenshot(*m_dialog, "connect-dialog-send-delivery"));
    m_dialog->SelectPage(3);
    Control<QLineEdit>(1156)->setText(QString::fromStdString(kLogonKey));
    EXPECT_TRUE(vsm::test::SaveScreenshot(*m_dialog, "connect-dialog-receive-delivery"));
}

// The windowed program: a delivery asking for its Receive page opens the
// Connect dialog with the delivery pages and that page in front; the
// delivery's logon closes it and leaves the main window hidden.
TEST(WindowedDeliveryLogon, ReceivePageOpensAndTheDeliveryLogonClosesIt) {
    vsm::platform::QtDispatcher dispatcher;
    // The dispatcher is registered by address and lives on this stack, so it must be unregistered
    // before the test returns, after the main window is gone.
    vsm::platform::setUiDispatcher(&dispatcher);
    // The output gets only the raw descriptor; this object owns it and must be declared first so
    // that it is closed last.
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());
    vsm::shell::WindowedFrontEnd front(output);
    ASSERT_TRUE(front.CreateMainWindow());

    std::string shown;
    // Starts as true so that a handler that never runs, or leaves early, fails the check below.
    bool stillOpen = true;
    // Set up before the dialog is asked for, since it acts once the dialog is modal. An ASSERT in
    // here leaves only the lambda; shown then stays empty and the wait below times out.
    vsm::test::WhenModal([&](QWidget& window) {
        auto* dialog = qobject_cast<CVCLoginDialog*>(&window);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->Sheet()->tabText(dialog->Sheet()->currentIndex()).toStdString();
        // A second request turns the open dialog to the Send page.
        front.DeliveryUi()->ShowLoginDialog(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Sheet()->currentIndex() == 0; }));
        // The event is posted, not handled on the spot, so the closing has to be waited for.
        vsm::ui::PostUiEvent(vsm::ui::DeliveryLoggedOn{});
        stillOpen = QTest::qWaitFor([] { return CVCLoginDialog::Open() == nullptr; }) == false;
    });
    front.DeliveryUi()->ShowLoginDialog(3);
    // No dialog is open before the first one appears either, so the second condition alone could
    // be met too early; shown proves that the handler has run.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !shown.empty() && CVCLoginDialog::Open() == nullptr; }));
    EXPECT_EQ(shown, "Receive Delivery");
    EXPECT_FALSE(stillOpen);
    EXPECT_FALSE(front.MainFrame()->isVisible());
    front.DestroyMainWindow();
    vsm::platform::setUiDispatcher(nullptr);
}

// The delivery pages' dialog ended without the delivery logged on (its close
// box, or its Quit) leaves no window: the program ends.
TEST(WindowedDeliveryLogon, ClosingTheDeliveryDialogEndsTheProgram) {
    vsm::platform::QtDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());
    vsm::shell::WindowedFrontEnd front(output);
    int quits = 0;
    front.SetQuit([&] { ++quits; });
    ASSERT_TRUE(front.CreateMainWindow());

    // Three ways to end the dialog without a delivery logon; they must all lead to the same single
    // quit.
    const std::vector<std::function<void(CVCLoginDialog&)>> endings = {
        [](CVCLoginDialog& dialog) { dialog.close(); },
        [](CVCLoginDialog& dialog) { dialog.OnQuit(); },
        [](CVCLoginDialog& dialog) { dialog.OnCloseRequest(); },
    };
    for (size_t i = 0; i < endings.size(); ++i) {
        SCOPED_TRACE(i);
        vsm::test::WhenModal([&](QWidget& window) {
            auto* dialog = qobject_cast<CVCLoginDialog*>(&window);
            ASSERT_NE(dialog, nullptr);
            endings[i](*dialog);
        });
        front.DeliveryUi()->ShowLoginDialog(3);
        // The count runs on over the rounds, to 1, 2 and 3, with the same front end. Testing for
        // equality means that a round quitting twice at once misses its number and fails.
        ASSERT_TRUE(QTest::qWaitFor([&] { return quits == static_cast<int>(i) + 1; }));
        EXPECT_EQ(CVCLoginDialog::Open(), nullptr);
    }
    front.DestroyMainWindow();
    vsm::platform::setUiDispatcher(nullptr);
}

// A second start hands the windowed program's Connect dialog a file to
// receive: the dialog takes it.
TEST(WindowedDeliveryLogon, TheConnectDialogTakesAHandedOverFile) {
    vsm::platform::QtDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());
    vsm::shell::WindowedFrontEnd front(output);
    ASSERT_TRUE(front.CreateMainWindow());

    bool taken = false;
    vsm::test::WhenModal([&](QWidget& window) {
        auto* dialog = qobject_cast<CVCLoginDialog*>(&window);
        ASSERT_NE(dialog, nullptr);
        // The block only points at these characters, so the string must live until OnCopyData
        // returns. The size includes the terminating null: 21 characters give 22. No such file
        // exists, so what is checked is that the block is accepted.
        const std::string ticket = "/nonexistent/song.vxt";
        vsm::platform::CopyData block;
        block.tag = vsm::shell::VC_COPYDATA_OPEN_FILE;
        block.size = static_cast<uint32_t>(ticket.size() + 1);
        block.data = ticket.c_str();
        taken = dialog->OnCopyData(block);
        // Ends the modal dialog, so that ShowConnectDialog below returns, with false because
        // nobody logged on.
        dialog->OnQuit();
    });
    EXPECT_FALSE(front.ShowConnectDialog());
    EXPECT_TRUE(taken);
    front.DestroyMainWindow();
    vsm::platform::setUiDispatcher(nullptr);
}

} // namespace
