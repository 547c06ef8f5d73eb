// The three session browsers between a recording host and a user-interface
// service that answers: browsing, ownership-gated buttons, creating, loading
// and editing, favourites and recent sessions.
#include "control/sessions/windows/CreateSessionDlg.h"
#include "control/sessions/windows/EditSessionDlg.h"
#include "control/sessions/windows/OpenSessionDlg.h"
#include "control/sessions/windows/RemoveDlg.h"
#include "control/sessions/windows/SessionDetailsDlg.h"
#include "tests/control/sessions/BrowserFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

namespace pui = vsm::platform::ui;
using namespace vsm::sessions;
using vsm::test::BrowserTest;
using vsm::test::Calls;

// Finds a child by its control id and its widget type, so a wrong type fails the same way as a
// wrong id. A miss is recorded with the id in the message, since the null pointer would not say
// which control was asked for. The helpers below use the result at once, so the id must exist; a
// test that expects a control to be absent calls findControl itself.
template <typename T> T* Control(QWidget* dialog, int id) {
    T* control = pui::findControl<T>(dialog, id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

// Gives the row texts in list order, so a comparison checks order and number as well as names. The
// remove dialog's list answers to the same id, so the tests pass that dialog here too.
QStringList Rows(QWidget* dialog) {
    QStringList rows;
    QListWidget* list = Control<QListWidget>(dialog, IDC_LIST);
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

// Goes through the list widget's own selection, so the browser hears of the change and updates its
// buttons as it would for a user.
void SelectRow(QWidget* dialog, int row) {
    Control<QListWidget>(dialog, IDC_LIST)->setCurrentRow(row);
}

// Selects the row first, as the first press of a real double click would, then raises the signal
// by hand, since no mouse event is sent here. The signal is sent whatever state the browser's
// buttons are in, which EditBrowserDoubleClickEditsOnlyWhatTheUserOwns relies on.
void DoubleClickRow(QWidget* dialog, int row) {
    QListWidget* list = Control<QListWidget>(dialog, IDC_LIST);
    list->setCurrentRow(row);
    emit list->itemDoubleClicked(list->item(row));
}

// Reads captions of push buttons only; labels, edits and combo boxes are read through Control with
// their own type.
QString Text(QWidget* dialog, int id) {
    return Control<QPushButton>(dialog, id)->text();
}

// Asks for a plain QWidget so that it serves lists, buttons and check boxes alike. isEnabled also
// counts the parents: a control in a disabled parent reads as disabled.
bool Enabled(QWidget* dialog, int id) {
    return Control<QWidget>(dialog, id)->isEnabled();
}

// Runs synchronously: a button that opens a box, a menu or a modal dialog returns here only after
// that has ended, so the answer must be set up beforehand. Qt ignores click() on a disabled
// button, so a disabled action leaves no call behind.
void Click(QWidget* dialog, int id) {
    Control<QPushButton>(dialog, id)->click();
}

// A closed browser is only queued for deletion. These tests run no main event loop that would
// carry that out, so they deliver the queued deletions here before they look at a QPointer.
void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the action once the next modal dialog shows.
void WhenModalShows(std::function<void(QWidget*)> action) {
    // The zero timer cannot fire before an event loop runs, and the first to run is the one inside
    // the dialog's exec(). So this must be called before the click that opens the dialog, and the
    // action must lead to the dialog closing, or that click never returns. The action is copied
    // because this function has returned by then; locals it captures by reference must outlive the
    // click.
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

// Plays the server by hand: the browser asks the host for a view, which Take() shows as "view" and
// the folder id, and the test answers through PopulateFromView. Between the two the browser is
// busy, so each step checks the state on both sides of the answer.
TEST_F(BrowserTest, LoadBrowserBrowsesTheRootAndAFolderAndBack) {
    auto* browser = new COpenSessionDlg(m_host, 0, 0);
    QPointer<COpenSessionDlg> alive(browser);
    // The constructor itself sends the first request; 0 is the root.
    EXPECT_EQ(Take(), Calls{"view 0"});
    // While waiting, the list holds one row of text that is no session, and it is disabled so that
    // this row cannot be chosen.
    EXPECT_EQ(Rows(browser), QStringList{"Retrieving File View"});
    EXPECT_TRUE(browser->IsBusy());
    EXPECT_FALSE(Enabled(browser, IDC_LIST));

    browser->PopulateFromView(RootView());
    EXPECT_FALSE(browser->IsBusy());
    EXPECT_EQ(Rows(browser), (QStringList{"Band", "Demos (bob)", "Open (Public)"}));
    EXPECT_TRUE(Enabled(browser, IDC_LIST));
    // The view has arrived but nothing is selected yet, so there is nothing to open.
    EXPECT_FALSE(Enabled(browser, IDC_OPEN));

    // Permissions follow ownership at the root.
    SelectRow(browser, 1);
    // Row 1 is bob's folder and row 0 the user's own; the suffix in the row shows the difference.
    EXPECT_EQ(Text(browser, IDC_INFO), "Project Info...");
    EXPECT_FALSE(Enabled(browser, IDC_PERMISSIONS));
    SelectRow(browser, 0);
    EXPECT_TRUE(Enabled(browser, IDC_PERMISSIONS));
    EXPECT_EQ(Text(browser, IDC_PERMISSIONS), "Project Permissions...");

    // The folder counts as entered, and stands in the path, as soon as it is asked for, before its
    // view arrives.
    DoubleClickRow(browser, 0);
    EXPECT_EQ(Take(), Calls{"view 101"});
    EXPECT_TRUE(browser->IsInsideFolder());
    QComboBox* path = Control<QComboBox>(browser, IDC_PATH);
    EXPECT_EQ(path->count(), 2);
    EXPECT_EQ(path->currentText(), "Band");
    browser->PopulateFromView(FolderView());
    EXPECT_EQ(Rows(browser), (QStringList{"Mix", "Ro (bob)", "Empty (bob)"}));
    // With no session selected the button still speaks of the folder; selecting a session below
    // switches both captions.
    EXPECT_EQ(Text(browser, IDC_PERMISSIONS), "Project Permissions...");
    SelectRow(browser, 1);
    EXPECT_EQ(Text(browser, IDC_INFO), "Session Info...");
    EXPECT_EQ(Text(browser, IDC_PERMISSIONS), "Session Permissions...");
    // Ro is bob's session, yet the button is enabled, because the folder around it is the user's
    // own. Ownership of the folder is enough.
    EXPECT_TRUE(Enabled(browser, IDC_PERMISSIONS));

    // Back to the root through the path.
    path->setCurrentIndex(0);
    emit path->activated(0);
    EXPECT_EQ(Take(), Calls{"view 0"});
    EXPECT_EQ(path->count(), 1);
    EXPECT_FALSE(browser->IsInsideFolder());

    // A second folder replaces the first in the path.
    browser->PopulateFromView(RootView());
    DoubleClickRow(browser, 1);
    // The root's rows are fed as the content of Demos, which gives a folder row to double-click
    // while already inside a folder. The path then holds the root and Open (Public), two entries
    // and not three.
    browser->PopulateFromView(RootView());
    DoubleClickRow(browser, 2);
    EXPECT_EQ(path->count(), 2);
    EXPECT_EQ(path->itemText(1), "Open (Public)");
    // Drops the view requests made so far, so the next comparison sees only what closing does.
    Take();

    // The view asked for by the last double click is still unanswered, so closing gives up that
    // request before the browser reports itself gone.
    Click(browser, 2);
    EXPECT_EQ(Take(), (Calls{"cancel request", "browser gone"}));
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
}

// Opens folder 101 with session 12 asked for, answers the question first with Cancel and then with
// OK, and uses the button for one and a double click for the other, so both ways in are seen to
// ask.
TEST_F(BrowserTest, LoadBrowserWarnsBeforeJoiningAReadOnlySession) {
    auto* browser = new COpenSessionDlg(m_host, 101, 12);
    QPointer<COpenSessionDlg> alive(browser);
    browser->PopulateFromView(FolderView());
    // The session asked for arrives selected.
    EXPECT_EQ(Control<QListWidget>(browser, IDC_LIST)->currentRow(), 1);
    Take();

    m_ui.reply = pui::BoxReply::Cancel;
    Click(browser, IDC_OPEN);
    EXPECT_EQ(Take(), Calls{"ask The session, \"Ro (bob)\" is read-only.  You will not be able to "
                            "post changes.  Do you wish to continue?"});
    // Without this a browser that had wrongly closed would still be found alive, as its deletion
    // would only be queued.
    RunDeferredDeletes();
    ASSERT_FALSE(alive.isNull());

    m_ui.reply = pui::BoxReply::Ok;
    DoubleClickRow(browser, 1);
    // Only the last call is compared: the question is logged again before it, and its wording was
    // checked above.
    EXPECT_EQ(Take().back(), "browser gone");
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
}

// A session's name is shown as the server sent it, as text: its markup is
// not rendered and an override cannot reorder the question or the row.
TEST_F(BrowserTest, LoadBrowserShowsTheSessionNameAsText) {
    // The UTF-8 form of U+202E, the right-to-left override, which makes the text after it display
    // in reverse.
    const std::string override = "\xE2\x80\xAE";
    auto* browser = new COpenSessionDlg(m_host, 101, 12);
    QPointer<COpenSessionDlg> alive(browser);
    // The entities become real angle brackets when the XML is read, so the name reaches the
    // browser as <b>Ro</b>, the override and "bor". The session is not writable, so Open brings up
    // the question that quotes the name.
    browser->PopulateFromView(Write(
        "marked.xml", "<project name=\"Band\" id=\"101\" creatorName=\"ann\" public=\"0\">" +
                          vsm::test::SessionElement("&lt;b&gt;Ro&lt;/b&gt;" + override + "bor", 12,
                                                    "bob", false, false, {}) +
                          "</project>"));
    // The override is expected as U+FFFD, the replacement character. The literal is split there
    // because a hex escape takes in as many hex digits as follow, and the "b" of "bor" is one.
    const std::string shown = "<b>Ro</b>\xEF\xBF\xBD" + std::string("bor (bob)");
    EXPECT_EQ(Rows(browser), QStringList{QString::fromStdString(shown)});
    Take();
    m_ui.reply = pui::BoxReply::Cancel;
    Click(browser, IDC_OPEN);
    EXPECT_EQ(Take(), Calls{"ask The session, \"" + shown +
                            "\" is read-only.  You will not be able to post changes.  Do you wish "
                            "to continue?"});
    // After Cancel the browser stays open and nothing else deletes it.
    delete alive.data();
}

// No session is asked for here, so a row must be selected first. Mix is writable: no question is
// logged, and the host is told to go to session 11 before the browser reports itself gone.
TEST_F(BrowserTest, LoadBrowserJoinsAWritableSessionAtOnce) {
    auto* browser = new COpenSessionDlg(m_host, 101, 0);
    browser->PopulateFromView(FolderView());
    Take();
    SelectRow(browser, 0);
    Click(browser, IDC_OPEN);
    EXPECT_EQ(Take(), (Calls{"go 11", "browser gone"}));
    RunDeferredDeletes();
}

// A view that cannot be read is told, and Refresh asks for it again.
TEST_F(BrowserTest, ARefusedViewCanBeAskedForAgain) {
    auto* browser = new COpenSessionDlg(m_host, 0, 0);
    QPointer<COpenSessionDlg> alive(browser);
    // The document breaks off inside a tag, so it cannot be parsed at all.
    browser->PopulateFromView(Write("bad.xml", "<project><session name=\"x\""));
    const Calls calls = Take();
    // The first call is the constructor's request and the second the box. The size must hold
    // before calls[1] is read, hence ASSERT.
    ASSERT_EQ(calls.size(), 2u);
    // rfind from position 0 tests the beginning only; the reader's own account of the error after
    // the colon is left open.
    EXPECT_EQ(calls[1].rfind("box The folder view from the server could not be read: ", 0), 0u);
    // The waiting text must go even though no rows replace it, or the browser would seem to wait
    // still.
    EXPECT_FALSE(Rows(browser).contains("Retrieving File View"));
    EXPECT_FALSE(browser->IsBusy());
    EXPECT_EQ(browser->Nodes().GetCount(), 0);
    EXPECT_FALSE(Enabled(browser, IDC_OPEN));
    EXPECT_FALSE(Enabled(browser, IDC_INFO));
    // ASSERT, because a click on a disabled Refresh does nothing and the checks below would then
    // fail without showing why.
    ASSERT_TRUE(Enabled(browser, IDC_REFRESH));

    Click(browser, IDC_REFRESH);
    EXPECT_EQ(Take(), Calls{"view 0"});
    EXPECT_EQ(Rows(browser), QStringList{"Retrieving File View"});
    // Refresh is disabled while its own request is on the way, so a second one cannot be started
    // on top of it.
    EXPECT_FALSE(Enabled(browser, IDC_REFRESH));
    browser->PopulateFromView(RootView());
    EXPECT_EQ(Rows(browser), (QStringList{"Band", "Demos (bob)", "Open (Public)"}));
    delete alive.data();
}

// Enters a folder, has a series of names refused, then creates a session and checks what the host
// receives.
TEST_F(BrowserTest, CreateBrowserChecksTheNameAndSendsTheFormatCodes) {
    auto* browser = new CCreateSessionDlg(m_host, 0, 0);
    QPointer<CCreateSessionDlg> alive(browser);
    browser->PopulateFromView(RootView());
    // The root's view is there, but a session needs a folder to go into, so the browser is ready
    // only after one is entered and its view has arrived.
    EXPECT_FALSE(browser->IsReady());
    DoubleClickRow(browser, 0);
    // The folder holds a session with a two-letter name, so typing "ab" breaks two rules at once
    // and shows which one is reported.
    browser->PopulateFromView(Write(
        "two.xml", "<project name=\"Band\" id=\"101\" "
                   "creatorName=\"ann\" public=\"0\">" +
                       vsm::test::SessionElement("ab", 5, "ann", true, false, {}) + "</project>"));
    EXPECT_TRUE(browser->IsReady());
    EXPECT_EQ(Text(browser, IDC_OPEN), "Create");
    EXPECT_TRUE(Enabled(browser, CCreateSessionDlg::IDC_ENCRYPT));
    Take();

    QLineEdit* name = Control<QLineEdit>(browser, IDC_SESSION_NAME);
    // The last name holds U+0085, a control character beyond ASCII, so a check of the codes below
    // 32 alone would let it pass. Its literal is split because the "b" would otherwise be read as
    // a further hex digit.
    const struct {
        const char* typed;
        const char* box;
    } refused[] = {
        // The name in use is reported before the length rule.
        {"ab", "Create Session Failed: The name you have chosen is already in use.  Please "
               "choose a different one."},
        {"xy", "Create Session Failed: Session names must be at least three characters."},
        {"a/b", "Create Session Failed: A session name cannot hold /, \\ or control characters."},
        {"a\\b", "Create Session Failed: A session name cannot hold /, \\ or control characters."},
        {"a\tb", "Create Session Failed: A session name cannot hold /, \\ or control characters."},
        {"a\xC2\x85"
         "b",
         "Create Session Failed: A session name cannot hold /, \\ or control "
         "characters."},
    };
    // A refused name gives exactly one box and no request to the host, and the browser stays open,
    // so one browser serves the whole table.
    for (const auto& c : refused) {
        name->setText(c.typed);
        Click(browser, IDC_OPEN);
        EXPECT_EQ(Take(), Calls{std::string("box ") + c.box});
    }

    // The name is the same text as the sample rate, so the log tells the two apart: the name goes
    // out as typed, the rate as a code.
    name->setText("192 kHz");
    QComboBox* sampleRate = Control<QComboBox>(browser, IDC_SAMPLE_RATE);
    sampleRate->setCurrentIndex(sampleRate->findText("192 kHz"));
    QComboBox* bitDepth = Control<QComboBox>(browser, IDC_BIT_DEPTH);
    bitDepth->setCurrentIndex(bitDepth->findText("24 Bit"));
    Control<QCheckBox>(browser, CCreateSessionDlg::IDC_ENCRYPT)->setChecked(true);
    Click(browser, IDC_OPEN);
    // The encryption choice goes to the host before the session is created. 192 kHz is sent as 6
    // and 24 Bit as 2, the same codes that the details texts turn back into words.
    EXPECT_EQ(Take(), (Calls{"encrypt on", "create session 192 kHz in 101 6/2", "browser gone"}));
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
}

// With FixFormat the format is no longer the user's choice: labels take the place of the boxes,
// and the first items, 44.1 kHz and 16 Bit, go out as 1/1. The name set before the views arrive is
// still the one sent at the end.
TEST_F(BrowserTest, CreateBrowserWithTheFormatFixedShowsAndSendsTheFirstItems) {
    auto* browser = new CCreateSessionDlg(m_host, 0, 0);
    browser->SetSessionName("From the host");
    browser->FixFormat();
    EXPECT_EQ(Control<QLineEdit>(browser, IDC_SESSION_NAME)->text(), "From the host");
    EXPECT_EQ(Control<QLabel>(browser, CCreateSessionDlg::IDC_FIXED_SAMPLE_RATE)->text(),
              "44.1 kHz");
    EXPECT_EQ(Control<QLabel>(browser, CCreateSessionDlg::IDC_FIXED_BIT_DEPTH)->text(), "16 Bit");
    // isHidden tells whether the box itself was hidden. isVisible would be false for it in any
    // case, as the dialog is never shown.
    EXPECT_TRUE(Control<QComboBox>(browser, IDC_SAMPLE_RATE)->isHidden());
    browser->PopulateFromView(RootView());
    DoubleClickRow(browser, 2);
    browser->PopulateFromView(PublicFolderView());
    // A public folder takes no encrypted session.
    EXPECT_FALSE(Enabled(browser, CCreateSessionDlg::IDC_ENCRYPT));
    Take();
    m_host.failCreate = true;
    Click(browser, IDC_OPEN);
    // The encryption choice is sent even when it is off. Unlike a refused name, a create that
    // fails at the host closes the browser once its box is answered.
    EXPECT_EQ(Take(), (Calls{"encrypt off", "create session From the host in 103 1/1",
                             "box Create Session Failed: Create session failed.", "browser gone"}));
    RunDeferredDeletes();
}

// Opens the name dialog three times from one browser: for a good name, for a name in use, and for
// a folder that then arrives in the next view.
TEST_F(BrowserTest, CreateBrowserCreatesAProjectFolderByName) {
    auto* browser = new CCreateSessionDlg(m_host, 0, 0);
    browser->PopulateFromView(RootView());
    Take();
    // OK is enabled and disabled as the text changes, so a good name after a bad one must enable
    // it again. "Studio" is last because the edit still holds it when OK is clicked.
    const struct {
        const char* typed;
        bool okEnabled;
    } names[] = {{"ab", false}, {"abc", true}, {"a/b", false}, {"Studio", true}};
    // Runs inside the click on New Project below, so names, captured by reference, is still alive.
    WhenModalShows([&](QWidget* dialog) {
        QLineEdit* edit = Control<QLineEdit>(dialog, 1066);
        // The proposed name is selected as a whole, so that typing replaces it.
        EXPECT_EQ(edit->selectedText(), "Untitled Project");
        EXPECT_TRUE(Enabled(dialog, 1));
        for (const auto& c : names) {
            edit->setText(c.typed);
            EXPECT_EQ(Enabled(dialog, 1), c.okEnabled) << c.typed;
        }
        Click(dialog, 1);
    });
    EXPECT_TRUE(Enabled(browser, IDC_NEW_PROJECT));
    Click(browser, IDC_NEW_PROJECT);
    EXPECT_EQ(Take(), (Calls{"create folder Studio 0 0"}));

    // The name with a suffix as shown is in use.
    WhenModalShows([](QWidget* dialog) {
        Control<QLineEdit>(dialog, 1066)->setText("Demos (bob)");
        Click(dialog, 1);
    });
    // The dialog accepts this name, as it breaks neither the length nor the character rule. The
    // browser knows the folders and finds the clash after the dialog has closed, so a box is
    // logged and no create call.
    Click(browser, IDC_NEW_PROJECT);
    EXPECT_EQ(Take(), (Calls{"box The name you have chosen is already in use.  Please choose a "
                             "different one."}));

    // The new folder arrives selected by its name.
    WhenModalShows([](QWidget* dialog) {
        Control<QLineEdit>(dialog, 1066)->setText("New One");
        Click(dialog, 1);
    });
    Click(browser, IDC_NEW_PROJECT);
    Take();
    // New One is second in the view, so row 1 cannot come from a browser that simply selects the
    // first row.
    browser->PopulateFromView(
        Write("new.xml", "<folder>" + vsm::test::FolderElement("Band", 101, "ann", false) +
                             vsm::test::FolderElement("New One", 104, "ann", false) + "</folder>"));
    EXPECT_EQ(Control<QListWidget>(browser, IDC_LIST)->currentRow(), 1);
    delete browser;
}

// The control services close the session windows (a session loaded, the
// link lost) while the browser waits in a box, a pop-up menu or a dialog:
// the events of that wait run, deletions queued then included, and the
// browser must neither act on the answer nor go before the wait ends.
TEST_F(BrowserTest, BrowserClosedWhileItWaitsActsOnNothing) {
    QPointer<CSessionDlg> alive;
    // Closes the browser from within its own wait and delivers the queued deletion at once, as a
    // nested event loop could. The pointer is captured by reference because it is set to a new
    // browser for each case.
    const auto dismissNow = [&alive] {
        alive->Dismiss();
        RunDeferredDeletes();
    };

    // The read-only question, answered OK after the close.
    alive = new COpenSessionDlg(m_host, 101, 12);
    alive->PopulateFromView(FolderView());
    // The hook runs while the question is open, so the browser is closed before it gets the
    // answer.
    m_ui.duringBox = dismissNow;
    Take();
    Click(alive, IDC_OPEN);
    Calls calls = Take();
    // The question and the close, and nothing after them: a third call would mean that the browser
    // acted on the answer and joined.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "browser gone");
    // The deletion may have been held back until the wait ended, so it is delivered once more
    // before the browser must be gone.
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
    // Cleared so that a box in a later case does not dismiss that case's browser by surprise.
    m_ui.duringBox = nullptr;

    // The recent sessions pop-up, a session chosen after the close.
    alive = new COpenSessionDlg(m_host, 0, 0);
    alive->PopulateFromView(RootView());
    m_host.chosenCommand = 32812;
    m_host.duringPopup = dismissNow;
    Take();
    Click(alive, IDC_RECENT);
    // The menu is logged after the hook has run, so the close comes first. What matters is the
    // missing "join recent 32812", which the same choice gives in RecentSessionsJoinAndClose.
    EXPECT_EQ(Take(), (Calls{"browser gone", "menu enabled recent"}));
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
    m_host.duringPopup = nullptr;

    // The project name dialog: the browser is its parent.
    alive = new CCreateSessionDlg(m_host, 0, 0);
    alive->PopulateFromView(RootView());
    Take();
    // No button of the dialog is clicked: dismissing the browser must also end the dialog, or the
    // click below would not return. No folder is created.
    WhenModalShows([&](QWidget*) { dismissNow(); });
    Click(alive, IDC_NEW_PROJECT);
    EXPECT_EQ(Take(), Calls{"browser gone"});
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());

    // A failed create's box.
    alive = new CCreateSessionDlg(m_host, 0, 0);
    alive->PopulateFromView(RootView());
    DoubleClickRow(alive, 0);
    alive->PopulateFromView(FolderView());
    m_host.failCreate = true;
    m_ui.duringBox = dismissNow;
    // The name passes the rules, so the box that follows is the one for the failed create and not
    // a refusal.
    Control<QLineEdit>(alive, IDC_SESSION_NAME)->setText("Fresh");
    Take();
    Click(alive, IDC_OPEN);
    calls = Take();
    // The browser is dismissed during the box and would close by itself after it; it must report
    // itself gone only once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "browser gone"), 1) << calls.size();
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
}

// Walks the root, a folder of bob's and a folder of ann's with one browser, feeding each view
// directly, and checks which buttons ownership leaves enabled.
TEST_F(BrowserTest, EditBrowserFollowsOwnership) {
    auto* browser = new CEditSessionDlg(m_host, 0, 0);
    // This browser has a Favourites button but hides it, while the Permissions button does not
    // exist at all. findControl is called directly for the latter because Control would record the
    // expected null as a failure.
    EXPECT_TRUE(Control<QPushButton>(browser, IDC_FAVORITES)->isHidden());
    EXPECT_EQ(pui::findControl<QPushButton>(browser, IDC_PERMISSIONS), nullptr);
    browser->PopulateFromView(RootView());
    SelectRow(browser, 1);
    // The same button opens a folder and edits a session, and its caption follows the selection.
    EXPECT_EQ(Text(browser, IDC_OPEN), "Open");
    EXPECT_FALSE(Enabled(browser, IDC_EDIT_ITEM));
    SelectRow(browser, 0);
    EXPECT_TRUE(Enabled(browser, IDC_EDIT_ITEM));

    // Another user's folder: only ann's own sessions can be edited.
    DoubleClickRow(browser, 1);
    browser->PopulateFromView(FolderView(true));
    SelectRow(browser, 0);
    EXPECT_EQ(Text(browser, IDC_OPEN), "Edit");
    EXPECT_TRUE(Enabled(browser, IDC_OPEN));
    SelectRow(browser, 1);
    EXPECT_FALSE(Enabled(browser, IDC_OPEN));

    // Ann's folder: every session in it.
    browser->PopulateFromView(FolderView(false));
    // The same session was refused a moment ago; only the owner of the folder has changed.
    SelectRow(browser, 1);
    EXPECT_TRUE(Enabled(browser, IDC_OPEN));
    Take();
    Click(browser, IDC_OPEN);
    // The numbers are the session's id and the kind of item: 2 for a session, where a folder gives
    // 1. The name is passed as the row shows it, with its suffix.
    EXPECT_EQ(Take(), (Calls{"permissions 12 2 Ro (bob)", "browser gone"}));
    RunDeferredDeletes();
}

TEST_F(BrowserTest, EditBrowserDoubleClickEditsOnlyWhatTheUserOwns) {
    auto* browser = new CEditSessionDlg(m_host, 101, 0);
    QPointer<CEditSessionDlg> alive(browser);
    browser->PopulateFromView(FolderView(true));
    Take();
    // Bob's session in bob's folder: its Open button is disabled, and a
    // double click must not get round that.
    DoubleClickRow(browser, 1);
    EXPECT_EQ(Take(), Calls{});
    // Makes the check below mean something: a close would only have queued the deletion.
    RunDeferredDeletes();
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(browser->IsClosed());

    // The user's own session does open on a double click, so the refusal above comes from
    // ownership and not from a double click that does nothing.
    DoubleClickRow(browser, 0);
    EXPECT_EQ(Take(), (Calls{"permissions 11 2 Mix", "browser gone"}));
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
}

// "Edit" acts on the selected project folder only: with none selected (the
// selection cleared, a view on its way or just arrived) it is disabled.
TEST_F(BrowserTest, EditBrowserEditsOnlyWithASelection) {
    auto* browser = new CEditSessionDlg(m_host, 0, 0);
    QPointer<CEditSessionDlg> alive(browser);
    EXPECT_FALSE(Enabled(browser, IDC_EDIT_ITEM));
    browser->PopulateFromView(RootView());
    EXPECT_FALSE(Enabled(browser, IDC_EDIT_ITEM));
    SelectRow(browser, 0);
    ASSERT_TRUE(Enabled(browser, IDC_EDIT_ITEM));
    // clearSelection leaves the current row where it was, so a browser that went by the current
    // row would keep the button enabled here.
    Control<QListWidget>(browser, IDC_LIST)->clearSelection();
    EXPECT_FALSE(Enabled(browser, IDC_EDIT_ITEM));

    SelectRow(browser, 0);
    Click(browser, IDC_REFRESH);
    EXPECT_FALSE(Enabled(browser, IDC_EDIT_ITEM)) << "while the view is on its way";
    browser->PopulateFromView(RootView());
    EXPECT_FALSE(Enabled(browser, IDC_EDIT_ITEM)) << "the new view selects nothing";
    Take();
    // The log must stay empty, and the browser must stay open.
    Click(browser, IDC_EDIT_ITEM);
    EXPECT_EQ(Take(), Calls{});
    RunDeferredDeletes();
    ASSERT_FALSE(alive.isNull());
    delete alive.data();
}

// Editing a folder hands its id, the kind 1 and its name to the host's permissions call, and then
// the browser closes as it does after a session.
TEST_F(BrowserTest, EditBrowserEditsAFolderAndCloses) {
    auto* browser = new CEditSessionDlg(m_host, 0, 0);
    QPointer<CEditSessionDlg> alive(browser);
    browser->PopulateFromView(RootView());
    SelectRow(browser, 0);
    Take();
    Click(browser, IDC_EDIT_ITEM);
    EXPECT_EQ(Take(), (Calls{"permissions 101 1 Band", "browser gone"}));
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
}

// Takes one browser through a favourite's life. chosenCommand is the answer that the menu gives at
// each click: adding, removing, or the favourite at a position.
TEST_F(BrowserTest, FavouritesAreAddedOpenedAndRemoved) {
    auto* browser = new COpenSessionDlg(m_host, 0, 0);
    QPointer<COpenSessionDlg> alive(browser);
    browser->PopulateFromView(RootView());
    m_host.chosenCommand = ID_ADD_TO_FAVORITES;
    Click(browser, IDC_FAVORITES);
    // Nothing is selected at the root yet, so there is nothing to add.
    EXPECT_EQ(Take().back(), "box Please select an online session or a project to add.");
    SelectRow(browser, 2);
    Click(browser, IDC_FAVORITES);
    CSessionPrefs* prefs = GetSessionPrefs();
    ASSERT_NE(prefs, nullptr);
    ASSERT_EQ(prefs->GetFavoriteCount(), 1);
    // Favourites are counted from 1, and the name is kept as the row showed it.
    EXPECT_EQ(prefs->GetFavorite(1)->name, "Open (Public)");
    EXPECT_TRUE(prefs->GetFavorite(1)->writable);

    DoubleClickRow(browser, 0);
    browser->PopulateFromView(FolderView());
    SelectRow(browser, 0);
    Click(browser, IDC_FAVORITES);
    SelectRow(browser, 1);
    Click(browser, IDC_FAVORITES);
    ASSERT_EQ(prefs->GetFavoriteCount(), 3);
    Take();

    // A favourite folder is shown and entered; the browser stays.
    m_host.chosenCommand = 32851;
    Click(browser, IDC_FAVORITES);
    EXPECT_EQ(Take(), (Calls{"menu enabled Open (Public)", "view 103"}));
    EXPECT_EQ(Control<QComboBox>(browser, IDC_PATH)->currentText(), "Open (Public)");

    // The remove dialog lists the three; removing the second keeps the others.
    browser->PopulateFromView(PublicFolderView());
    m_host.chosenCommand = ID_REMOVE_FROM_FAVORITES;
    WhenModalShows([](QWidget* dialog) {
        EXPECT_EQ(Rows(dialog), (QStringList{"Open (Public)", "Mix", "Ro (bob)"}));
        SelectRow(dialog, 1);
        Click(dialog, 1);
    });
    Click(browser, IDC_FAVORITES);
    // The numbers close up after a removal: Ro (bob) was third and is now second, so the command
    // 32852 below means this session.
    ASSERT_EQ(prefs->GetFavoriteCount(), 2);
    EXPECT_EQ(prefs->GetFavorite(2)->name, "Ro (bob)");
    EXPECT_FALSE(prefs->GetFavorite(2)->writable);
    Take();

    // A favourite session is joined and the browser closes.
    m_host.chosenCommand = 32852;
    Click(browser, IDC_FAVORITES);
    // Ro is read-only, but the log holds no question here, unlike after the Open button.
    EXPECT_EQ(Take(), (Calls{"menu enabled Ro (bob)", "go 12", "browser gone"}));
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
}

// The remove dialog is open when a join of a favourite session another user
// deleted fails and the favourite goes: the row chosen still removes the
// favourite it shows, and a row whose favourite went removes nothing.
TEST_F(BrowserTest, RemoveDialogRemovesTheFavouriteItShowsAfterTheListChanged) {
    CSessionPrefs* prefs = GetSessionPrefs();
    ASSERT_NE(prefs, nullptr);
    // The row chosen in the dialog, which still lists Band, Mix, Ro (bob).
    for (const auto& [row, left] : std::vector<std::pair<int, std::vector<std::string>>>{
             {2, {"Band"}}, {1, {"Band", "Ro (bob)"}}, {0, {"Ro (bob)"}}}) {
        // Each round starts from the same three favourites, as the round before has changed the
        // list.
        prefs->ClearFavorites();
        prefs->AddFavorite({1, "Band", 101, 0, false, false, false}, false);
        prefs->AddFavorite({2, "Mix", 11, 0, true, false, false}, false);
        prefs->AddFavorite({2, "Ro (bob)", 12, 0, false, false, false}, false);
        CRemoveDlg remove(nullptr);
        // The row is captured through an initialiser because C++17 does not let a lambda capture a
        // structured binding directly.
        WhenModalShows([prefs, row = row](QWidget* dialog) {
            prefs->RemoveFavorite(NODE_SESSION, 11, true);
            SelectRow(dialog, row);
            Click(dialog, 1);
        });
        remove.exec();
        std::vector<std::string> names;
        for (int i = 1; i <= prefs->GetFavoriteCount(); ++i)
            names.push_back(prefs->GetFavorite(i)->name);
        EXPECT_EQ(names, left) << "row " << row;
    }
}

// A favourite leaves the list while its menu is open (a join of a session
// another user deleted failed): the favourite chosen is the one the menu
// showed, in both the load and the create browser.
TEST_F(BrowserTest, FavouritesMenuActsOnTheFavouriteItShowed) {
    CSessionPrefs* prefs = GetSessionPrefs();
    ASSERT_NE(prefs, nullptr);
    const auto refill = [prefs] {
        prefs->ClearFavorites();
        prefs->AddFavorite({2, "Gone", 10, 0, true, false, false}, false);
        prefs->AddFavorite({1, "Band", 101, 0, false, false, false}, false);
        prefs->AddFavorite({2, "Mix", 11, 0, true, false, false}, false);
        prefs->AddFavorite({1, "Open (Public)", 103, 0, true, false, false}, false);
    };
    // Gone is first in the list, so its removal moves the others up by one: Mix goes from third to
    // second and Open (Public) becomes third.
    m_host.duringPopup = [prefs] { prefs->RemoveFavorite(NODE_SESSION, 10, true); };

    refill();
    auto* load = new COpenSessionDlg(m_host, 0, 0);
    load->PopulateFromView(RootView());
    Take();
    // The third entry as the menu showed it, which is Mix. Looked up by position after the
    // removal, it would be Open (Public), and the log would show "view 103" in place of "go 11".
    m_host.chosenCommand = 32853;
    Click(load, IDC_FAVORITES);
    EXPECT_EQ(Take(), (Calls{"menu enabled Mix", "go 11", "browser gone"}));
    RunDeferredDeletes();

    // The first part removed Gone, so the list is built again.
    refill();
    m_host.duringPopup = [prefs] { prefs->RemoveFavorite(NODE_PROJECT_FOLDER, 101, true); };
    auto* create = new CCreateSessionDlg(m_host, 0, 0);
    create->PopulateFromView(RootView());
    Take();
    // This browser's menu counts folders only: Band is 32851 and Open (Public) 32852, although the
    // latter is fourth in the whole list. With Band removed, just one folder is left, so a late
    // lookup of the second would find none.
    m_host.chosenCommand = 32852;
    Click(create, IDC_FAVORITES);
    EXPECT_EQ(Take(), (Calls{"menu enabled Open (Public)", "view 103"}));
    delete create;
    m_host.duringPopup = nullptr;
}

TEST_F(BrowserTest, CreateBrowserOffersProjectFavouritesOnly) {
    auto* browser = new CCreateSessionDlg(m_host, 0, 0);
    browser->PopulateFromView(FolderView());
    SelectRow(browser, 0);
    Take();
    m_host.chosenCommand = ID_ADD_TO_FAVORITES;
    Click(browser, IDC_FAVORITES);
    // With a session selected, adding is grayed in this browser; the main
    // window's menu gets its item back enabled.
    EXPECT_EQ(Take().front(), "menu grayed &Add to favorites");
    EXPECT_TRUE(m_host.FillProjectFavoritesMenu()->actions().front()->isEnabled());
    delete browser;
}

// For a recent session the browser passes the menu command itself to the host, not a session id,
// and then closes.
TEST_F(BrowserTest, RecentSessionsJoinAndClose) {
    auto* browser = new COpenSessionDlg(m_host, 0, 0);
    QPointer<COpenSessionDlg> alive(browser);
    browser->PopulateFromView(RootView());
    Take();
    m_host.chosenCommand = 32812;
    Click(browser, IDC_RECENT);
    EXPECT_EQ(Take(), (Calls{"menu enabled recent", "join recent 32812", "browser gone"}));
    RunDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
}

// Sample rate 4 is 96 kHz, while bit depth 9 matches none of the choices and shows as "None". The
// dialogs live on the stack, so they must not be closed in a way that queues their deletion.
TEST_F(BrowserTest, RequiredFormatShowsInTheCreateBoxes) {
    CCreateSessionDlg create(m_host, 0, 0);
    create.SetRequiredSampleRate(4);
    create.SetRequiredBitDepth(9);
    EXPECT_EQ(Control<QComboBox>(&create, IDC_SAMPLE_RATE)->currentText(), "96 kHz");
    EXPECT_EQ(Control<QComboBox>(&create, IDC_BIT_DEPTH)->currentText(), "None");
    COpenSessionDlg load(m_host, 0, 0);
    // Nothing is read back from the load browser; the call only has to return.
    load.SetRequiredSampleRate(4);
}

} // namespace
