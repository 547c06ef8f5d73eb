// The windowed program on the real control services and the stand-in server:
// ann creates a project folder and a session through the create browser,
// loads it through the load browser, finds it among her recent sessions and
// edits its permissions as its owner. Then two users: ann, in a process of
// her own, creates a session and sets bob at Read Only; bob finds it in his
// browsers as the server's view gives it to him.
#include "control/VsmControlServices.h"
#include "control/dialogs/PermissionsDialog.h"
#include "control/sessions/SessionPrefs.h"
#include "control/sessions/windows/CreateSessionDlg.h"
#include "control/sessions/windows/EditSessionDlg.h"
#include "control/sessions/windows/OpenSessionDlg.h"
#include "control/sessions/windows/SessionDetailsDlg.h"
#include "foundation/Preferences.h"
#include "platform/UniqueFd.h"
#include "shell/HeadlessOutput.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/WindowedFrontEnd.h"
#include "shell/windows/WindowedStart.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "tests/control/sessions/BrowserFixture.h"
#include "tests/shell/windows/LoggedOnApp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/QtTestApplication.h"
#include "transport/ServerEndpoint.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace pui = vsm::platform::ui;
using namespace vsm::sessions;
using vsm::shell::CVesmarControlApp;

// A widget that exists but is hidden is passed over. The tests use this both ways: a non-null
// result means the window is up, and null means it has closed, even if its object still lives.
template <typename T> T* TopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// Lets the window work the other threads posted run while waiting.
template <typename Condition> bool Eventually(Condition condition) {
    // The condition runs again on each round, after the pending events. Callers rely on this when
    // they assign a window pointer inside the condition, so the pointer they go on with comes from
    // the last round.
    return vsm::test::Eventually([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// Accepts null, so it can take the result of TopLevel directly: a browser that is not on screen
// yet counts as not ready, just like one that still waits for the server.
bool Ready(CSessionDlg* browser) {
    return browser && !browser->IsBusy();
}

// Compares the whole text and gives the first match, or -1 when there is none. "Mix" does not find
// a row reading "Mix 2"; RowStartingWith does.
int RowOf(CSessionDlg* browser, const QString& text) {
    QListWidget* list = pui::findControl<QListWidget>(browser, IDC_LIST);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            return i;
    return -1;
}

// Like RowOf, but text after the given start is ignored, for rows that may show more than the bare
// name. With several matches the topmost row wins.
int RowStartingWith(CSessionDlg* browser, const QString& text) {
    QListWidget* list = pui::findControl<QListWidget>(browser, IDC_LIST);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(text))
            return i;
    return -1;
}

// Raises the list's signal directly instead of sending mouse events, so no row has to be scrolled
// into view. The row is made current first, as a real double click would do, so the selection and
// the signalled item agree. The row must exist, because item() gives null for -1.
void DoubleClick(CSessionDlg* browser, int row) {
    QListWidget* list = pui::findControl<QListWidget>(browser, IDC_LIST);
    list->setCurrentRow(row);
    emit list->itemDoubleClicked(list->item(row));
}

// Holds what one run of the program needs, while each test builds m_app itself, because the logon
// file may have to change first. The order of the members matters: m_ui is built on m_calls, and
// m_output writes to the descriptor owned by m_null, so each is declared after what it uses.
class SessionBrowsers : public ::testing::Test {
protected:
    SessionBrowsers() : m_ui(m_calls) {}

    // Everything the program reads at its start is put in place before a test creates it: the
    // account on the server, the host and port in the preferences, the logon file named by the
    // environment, and the service that answers message boxes.
    void SetUp() override {
        ASSERT_TRUE(m_server.IsRunning());
        ASSERT_TRUE(m_server.Command(
            R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})"));
        GetPreferences()->SetString(kServerSection, kServerHostKey, "127.0.0.1");
        GetPreferences()->SetLong(kServerSection, kServerPortKey, m_server.Port());
        const std::string logon = m_folder.file("logon");
        ASSERT_TRUE(
            vsm::test::WriteLogonFile(logon, "ann", "secret", std::to_string(m_server.Port())));
        setenv("VESMAR_LOGON_FILE", logon.c_str(), 1);
        pui::setUiService(&m_ui);
    }
    // The program goes first, while its box service is still installed. The service is then taken
    // out before m_ui is destroyed, so no pointer to a dead object stays behind for the next test.
    void TearDown() override {
        m_app.reset();
        pui::setUiService(nullptr);
        unsetenv("VESMAR_LOGON_FILE");
    }

    vsm::test::DevServer m_server;
    vsm::test::TempFolder m_folder;
    vsm::test::Calls m_calls;
    vsm::test::BrowserUiService m_ui;
    vsm::platform::UniqueFd m_null{::open("/dev/null", O_WRONLY)};
    vsm::shell::HeadlessOutput m_output{m_null.get()};
    // Declared last, so it would be destroyed before the output its front end uses, even without
    // the reset in TearDown.
    std::unique_ptr<CVesmarControlApp> m_app;
};

TEST_F(SessionBrowsers, CreateLoadAndEditAgainstTheServer) {
    // The front end is made through a callback that captures the fixture, so the fixture's output
    // has to outlive the program. InitInstance may return before the logon is finished, which is
    // why the logon is waited for separately.
    m_app =
        std::make_unique<CVesmarControlApp>(CCommandLineInfoEx::Parse({"VesmarControl"}), [this] {
            return vsm::shell::MakeWindowedFrontEnd(m_output);
        });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(
        Eventually([] { return GetControlServices() && GetControlServices()->IsLoggedOn(); }));
    // The main window is shown on the UI thread a moment after the logon.
    vsm::shell::CMainFrame* frame = nullptr;
    ASSERT_TRUE(
        Eventually([&] { return (frame = TopLevel<vsm::shell::CMainFrame>()) != nullptr; }));

    // Create: a new project folder, entered, and a session in it.
    frame->OnCommand(ID_CREATE_ONLINE_SESSION);
    CCreateSessionDlg* create = nullptr;
    ASSERT_TRUE(Eventually([&] { return Ready(create = TopLevel<CCreateSessionDlg>()); }))
        << ::testing::PrintToString(m_calls) << (create ? " shown" : " none");
    // Queued before the click on New Project, because the name dialog is modal and the click does
    // not return until it is answered. The zero timer fires inside that dialog's own event loop.
    QTimer::singleShot(0, [] {
        QWidget* name = QApplication::activeModalWidget();
        ASSERT_NE(name, nullptr);
        pui::findControl<QLineEdit>(name, 1066)->setText("Band");
        pui::findControl<QPushButton>(name, 1)->click();
    });
    pui::findControl<QPushButton>(create, IDC_NEW_PROJECT)->click();
    // Being ready is not enough: the new folder must also have reached the list. The next check
    // shows that the browser selects it without help.
    ASSERT_TRUE(Eventually([&] { return Ready(create) && RowOf(create, "Band") >= 0; }));
    EXPECT_EQ(pui::findControl<QListWidget>(create, IDC_LIST)->currentRow(), RowOf(create, "Band"));
    DoubleClick(create, RowOf(create, "Band"));
    ASSERT_TRUE(Eventually([&] { return Ready(create); }));
    ASSERT_TRUE(create->IsReady());
    pui::findControl<QLineEdit>(create, IDC_SESSION_NAME)->setText("Mix");
    QComboBox* rate = pui::findControl<QComboBox>(create, IDC_SAMPLE_RATE);
    // findText gives -1 for a missing entry, which would clear the choice. The request checked
    // further down shows that the intended entries were really taken.
    rate->setCurrentIndex(rate->findText("192 kHz"));
    QComboBox* depth = pui::findControl<QComboBox>(create, IDC_BIT_DEPTH);
    depth->setCurrentIndex(depth->findText("24 Bit"));
    pui::findControl<QPushButton>(create, IDC_OPEN)->click();
    // The id is 0 as long as no session is joined, so a nonzero value means that creating the
    // session also entered it.
    ASSERT_TRUE(Eventually([] { return GetControlServices()->GetSessionId() != 0; }));
    const int32_t session = GetControlServices()->GetSessionId();
    // Looks at what the server received rather than at what the dialog shows. The combo texts
    // travel as codes: "192 kHz" must arrive as SampleRate 6 and "24 Bit" as BitDepth 2.
    const std::string created = m_server.Control(R"({"cmd": "requests", "type": 39, "count": 1})");
    EXPECT_NE(created.find("\"SampleRate\": 6"), std::string::npos) << created;
    EXPECT_NE(created.find("\"BitDepth\": 2"), std::string::npos) << created;

    // The main window's recent sessions now hold it.
    ASSERT_TRUE(Eventually([&] {
        // The preferences may not be there yet, so null only means another round. Recent sessions
        // are counted from 1, and entry 1 has to be the session just created.
        CSessionPrefs* prefs = GetSessionPrefs();
        return prefs && prefs->GetRecentSessionId(1) == session;
    }));
    QMenu* recent = frame->RecentSessionsMenu();
    // Stands in for opening the menu, so that whatever fills it on showing has run before its
    // actions are read.
    emit recent->aboutToShow();
    ASSERT_FALSE(recent->actions().isEmpty());
    EXPECT_EQ(recent->actions().front()->text(), "Mix");

    // Load: the session in its folder, joined again.
    frame->OnCommand(ID_LOAD_ONLINE_SESSION);
    COpenSessionDlg* load = nullptr;
    ASSERT_TRUE(Eventually([&] { return Ready(load = TopLevel<COpenSessionDlg>()); }));
    DoubleClick(load, RowOf(load, "Band"));
    ASSERT_TRUE(Eventually([&] { return Ready(load) && RowOf(load, "Mix") >= 0; }));
    pui::findControl<QListWidget>(load, IDC_LIST)->setCurrentRow(RowOf(load, "Mix"));
    pui::findControl<QPushButton>(load, IDC_OPEN)->click();
    // The session id cannot show this join, since it was already nonzero after the creation. The
    // closing of the browser is the sign that the load went through.
    EXPECT_TRUE(Eventually([] { return TopLevel<COpenSessionDlg>() == nullptr; }));

    // Edit: as the owner, the session's permissions open and the browser
    // closes.
    frame->OnCommand(ID_EDIT_PERMISSIONS);
    CEditSessionDlg* edit = nullptr;
    ASSERT_TRUE(Eventually([&] { return Ready(edit = TopLevel<CEditSessionDlg>()); }));
    DoubleClick(edit, RowOf(edit, "Band"));
    ASSERT_TRUE(Eventually([&] { return Ready(edit) && RowOf(edit, "Mix") >= 0; }));
    pui::findControl<QListWidget>(edit, IDC_LIST)->setCurrentRow(RowOf(edit, "Mix"));
    // The counterpart of bob's case below, where the same button stays disabled for a session he
    // does not own.
    EXPECT_TRUE(pui::findControl<QPushButton>(edit, IDC_OPEN)->isEnabled());
    pui::findControl<QPushButton>(edit, IDC_OPEN)->click();
    EXPECT_TRUE(Eventually([] { return TopLevel<CEditSessionDlg>() == nullptr; }));
}

} // namespace

namespace {

// Chooses the command from the next pop-up menu once it shows, as a user
// would with the keys.
void ChooseFromNextPopup(int command) {
    // Allocated on the heap because this function returns before the menu opens; the timer then
    // looks every 5 ms until a pop-up is there. Call it before the click that opens the menu,
    // since that click may not return until a choice is made.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, command] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the key is sent: the chosen command may open a dialog with its own event
        // loop, and the timer must not fire again there. deleteLater is used because the timer
        // cannot be deleted inside its own signal.
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions())
            if (pui::controlId(action) == command)
                menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start();
}

// Ann, in a process and home of her own, logs on to the stand-in at port
// args[0], creates the session "Mix" in a new folder "Band" through the
// create browser,
// and sets bob at Read Only through the edit browser and the permissions
// dialog; she ends once the server has saved them.
VSM_TEST_CHILD(browsersAnn) {
    // The home and logon of the child are set up before QApplication and the program exist, so
    // that both start as ann. Each step that fails returns its own code, from 10 to 21, and the
    // parent's check of the exit code then shows how far she came.
    vsm::test::TempFolder home;
    if (!vsm::test::BecomeChildUser(home, "ann", "secret", args.at(0)))
        return 10;
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // locals declared before it.
    int argc = 1;
    char name[] = "ann";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    vsm::test::Calls calls;
    vsm::test::BrowserUiService ui(calls);
    pui::setUiService(&ui);
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());
    auto app = std::make_unique<CVesmarControlApp>(
        CCommandLineInfoEx::Parse({"VesmarControl"}),
        [&output] { return vsm::shell::MakeWindowedFrontEnd(output); });
    // The steps sit in a lambda so that an early return from one of them still passes through the
    // printing and the orderly shutdown below.
    const int result = [&] {
        if (!app->InitInstance())
            return 11;
        if (!Eventually([] { return GetControlServices() && GetControlServices()->IsLoggedOn(); }))
            return 12;
        vsm::shell::CMainFrame* frame = nullptr;
        if (!Eventually([&] { return (frame = TopLevel<vsm::shell::CMainFrame>()) != nullptr; }))
            return 13;
        frame->OnCommand(ID_CREATE_ONLINE_SESSION);
        CCreateSessionDlg* create = nullptr;
        if (!Eventually([&] { return Ready(create = TopLevel<CCreateSessionDlg>()); }))
            return 14;
        // Answers the modal name dialog from inside its own loop, as in the test above. The dialog
        // is checked with a plain if, since failures are reported through the exit code: without a
        // name there is no "Band" row, and the child ends with 15.
        QTimer::singleShot(0, [] {
            if (QWidget* named = QApplication::activeModalWidget()) {
                pui::findControl<QLineEdit>(named, 1066)->setText("Band");
                pui::findControl<QPushButton>(named, 1)->click();
            }
        });
        pui::findControl<QPushButton>(create, IDC_NEW_PROJECT)->click();
        if (!Eventually([&] { return Ready(create) && RowOf(create, "Band") >= 0; }))
            return 15;
        DoubleClick(create, RowOf(create, "Band"));
        if (!Eventually([&] { return Ready(create); }))
            return 16;
        pui::findControl<QLineEdit>(create, IDC_SESSION_NAME)->setText("Mix");
        pui::findControl<QPushButton>(create, IDC_OPEN)->click();
        if (!Eventually([] { return GetControlServices()->GetSessionId() != 0; }))
            return 17;

        frame->OnCommand(ID_EDIT_PERMISSIONS);
        CEditSessionDlg* edit = nullptr;
        if (!Eventually([&] { return Ready(edit = TopLevel<CEditSessionDlg>()); }) ||
            RowOf(edit, "Band") < 0)
            return 18;
        DoubleClick(edit, RowOf(edit, "Band"));
        if (!Eventually([&] { return Ready(edit) && RowOf(edit, "Mix") >= 0; }))
            return 19;
        pui::findControl<QListWidget>(edit, IDC_LIST)->setCurrentRow(RowOf(edit, "Mix"));
        pui::findControl<QPushButton>(edit, IDC_OPEN)->click();
        vsm::dialogs::CPermissionsDialog* permissions = nullptr;
        QListWidget* users = nullptr;
        // Both pointers are looked up anew on each round, because the dialog can appear before its
        // user list is filled. The wait ends once the list exists and has an entry that reads
        // exactly "bob".
        if (!Eventually([&] {
                permissions = TopLevel<vsm::dialogs::CPermissionsDialog>();
                users = permissions ? pui::findControl<QListWidget>(permissions, 1142) : nullptr;
                return users && !users->findItems("bob", Qt::MatchExactly).isEmpty();
            }))
            return 20;
        users->findItems("bob", Qt::MatchExactly).front()->setSelected(true);
        // The slider acts on the selected user, so bob is selected first. Position 1 is the level
        // that bob later meets as a session that is read-only and not writable.
        pui::findControl<QSlider>(permissions, 1123)->setValue(1);
        pui::findControl<QPushButton>(permissions, 1)->click();
        // The confirming box, recorded in calls, is the sign that the save is done. Ending on the
        // click alone could close the program with the request still under way.
        if (!Eventually([&] {
                for (const std::string& call : calls)
                    if (call.find("Permissions saved") != std::string::npos)
                        return true;
                return false;
            }))
            return 21;
        return 0;
    }();
    // The recorded calls exist only in this process, so on failure they go to stderr, where they
    // can explain the exit code.
    if (result != 0)
        for (const std::string& call : calls)
            std::fprintf(stderr, "ann: %s\n", call.c_str());
    // Same order as in TearDown: the program ends while the box service is still installed, and
    // the service is removed before the local object behind it goes.
    app.reset();
    pui::setUiService(nullptr);
    return result;
}

TEST_F(SessionBrowsers, AnotherUsersSessionAsTheServerShowsItToBob) {
    // Bob's account must exist before ann's process starts, because she looks for him in the list
    // of the permissions dialog.
    ASSERT_TRUE(m_server.Command(
        R"({"cmd": "add_account", "name": "bob", "password": "pw", "user_id": 8})"));
    auto ann = vsm::test::ChildProcess::start("browsersAnn", {std::to_string(m_server.Port())});
    // Ann is completely finished before bob's program starts, so the session and its permissions
    // are settled and the two never run at the same time.
    ASSERT_TRUE(ann.waitFor(60000));
    ASSERT_EQ(ann.wait(), 0) << "ann's part";

    const std::string logon = m_folder.file("bob-logon");
    ASSERT_TRUE(vsm::test::WriteLogonFile(logon, "bob", "pw", std::to_string(m_server.Port())));
    // Replaces ann's logon file, which SetUp named in the same variable. It has to happen before
    // the program is created below, or ann would be logged on again.
    setenv("VESMAR_LOGON_FILE", logon.c_str(), 1);
    m_app =
        std::make_unique<CVesmarControlApp>(CCommandLineInfoEx::Parse({"VesmarControl"}), [this] {
            return vsm::shell::MakeWindowedFrontEnd(m_output);
        });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(
        Eventually([] { return GetControlServices() && GetControlServices()->IsLoggedOn(); }));
    // The main window is shown on the UI thread a moment after the logon.
    vsm::shell::CMainFrame* frame = nullptr;
    ASSERT_TRUE(
        Eventually([&] { return (frame = TopLevel<vsm::shell::CMainFrame>()) != nullptr; }));

    // Bob's load browser lists ann's session; its details come from the
    // server's view.
    frame->OnCommand(ID_LOAD_ONLINE_SESSION);
    COpenSessionDlg* load = nullptr;
    ASSERT_TRUE(Eventually([&] { return Ready(load = TopLevel<COpenSessionDlg>()); }));
    ASSERT_GE(RowStartingWith(load, "Band"), 0);
    DoubleClick(load, RowStartingWith(load, "Band"));
    ASSERT_TRUE(Eventually([&] { return Ready(load) && RowStartingWith(load, "Mix") >= 0; }));
    const int mix = RowStartingWith(load, "Mix");
    ASSERT_GE(mix, 0);
    pui::findControl<QListWidget>(load, IDC_LIST)->setCurrentRow(mix);
    pui::findControl<QPushButton>(load, IDC_INFO)->click();
    // Looked up directly after the click, without waiting: the details window is a child of the
    // browser and must not hold the click until it is closed.
    auto* details = load->findChild<CSessionDetailsDlg*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(pui::findControl<QLabel>(details, 1102)->text().toStdString(), "Mix (ann)");
    EXPECT_EQ(pui::findControl<QLabel>(details, 1104)->text().toStdString(), "ann");

    // Added to his favourites as he may use it: not writable.
    ChooseFromNextPopup(ID_ADD_TO_FAVORITES);
    // The menu opens, is answered by the timer armed above and closes again within this click, so
    // the favourites can be checked on the next lines without waiting.
    pui::findControl<QPushButton>(load, IDC_FAVORITES)->click();
    CSessionPrefs* prefs = GetSessionPrefs();
    ASSERT_NE(prefs, nullptr);
    ASSERT_EQ(prefs->GetFavoriteCount(), 1);
    EXPECT_TRUE(QString::fromStdString(prefs->GetFavorite(1)->name).startsWith("Mix"));
    // The favourite keeps the access bob has, so the level ann chose in her own process shows up
    // here.
    EXPECT_FALSE(prefs->GetFavorite(1)->writable);
    // And removed again through the remove dialog.
    ChooseFromNextPopup(ID_REMOVE_FROM_FAVORITES);
    // Two helpers are armed for one click: the first picks the command in the menu, the second
    // answers the dialog that the command opens. Both must be in place beforehand, since the click
    // returns only after the dialog has closed.
    vsm::test::WhenModal([](QDialog& remove) {
        pui::findControl<QListWidget>(&remove, 1114)->setCurrentRow(0);
        pui::findControl<QPushButton>(&remove, 1)->click();
    });
    pui::findControl<QPushButton>(load, IDC_FAVORITES)->click();
    EXPECT_EQ(prefs->GetFavoriteCount(), 0);

    // Opening it warns that it is read-only; cancelled, nothing is joined.
    m_calls.clear();
    // This reply stays in force until it is changed to Ok below. The calls were cleared just
    // before, so the count of 1 covers nothing but this warning.
    m_ui.reply = vsm::platform::ui::BoxReply::Cancel;
    pui::findControl<QListWidget>(load, IDC_LIST)->setCurrentRow(mix);
    pui::findControl<QPushButton>(load, IDC_OPEN)->click();
    ASSERT_EQ(m_calls.size(), 1u) << ::testing::PrintToString(m_calls);
    EXPECT_NE(m_calls[0].find("is read-only.  You will not be able to post changes."),
              std::string::npos)
        << m_calls[0];
    EXPECT_EQ(TopLevel<COpenSessionDlg>(), load) << "the browser stays";
    // Still 0, so the cancelled warning stopped the join before it began.
    EXPECT_EQ(GetControlServices()->GetSessionId(), 0);
    // Confirmed, bob joins it.
    m_ui.reply = vsm::platform::ui::BoxReply::Ok;
    pui::findControl<QPushButton>(load, IDC_OPEN)->click();
    ASSERT_TRUE(Eventually([] { return GetControlServices()->GetSessionId() != 0; }));
    EXPECT_TRUE(Eventually([] { return TopLevel<COpenSessionDlg>() == nullptr; }));

    // Bob may not edit ann's session: Edit stays disabled and a double click
    // opens no permissions.
    frame->OnCommand(ID_EDIT_PERMISSIONS);
    CEditSessionDlg* edit = nullptr;
    ASSERT_TRUE(Eventually([&] { return Ready(edit = TopLevel<CEditSessionDlg>()); }));
    ASSERT_GE(RowStartingWith(edit, "Band"), 0);
    DoubleClick(edit, RowStartingWith(edit, "Band"));
    ASSERT_TRUE(Eventually([&] { return Ready(edit) && RowStartingWith(edit, "Mix") >= 0; }));
    const int editRow = RowStartingWith(edit, "Mix");
    ASSERT_GE(editRow, 0);
    pui::findControl<QListWidget>(edit, IDC_LIST)->setCurrentRow(editRow);
    EXPECT_FALSE(pui::findControl<QPushButton>(edit, IDC_OPEN)->isEnabled());
    // A double click could be a second way in, past the disabled button. Something that should not
    // appear cannot be waited for, so the posted events are run once and the absence is checked
    // then.
    DoubleClick(edit, editRow);
    QCoreApplication::processEvents();
    EXPECT_EQ(TopLevel<vsm::dialogs::CPermissionsDialog>(), nullptr);
    EXPECT_EQ(TopLevel<CEditSessionDlg>(), edit) << "the browser stays";
    pui::findControl<QPushButton>(edit, 2)->click();
    EXPECT_TRUE(Eventually([] { return TopLevel<CEditSessionDlg>() == nullptr; }));
}

// The server cannot give a folder's view (here the folder is gone): after its
// box the browser no longer waits, and Refresh asks again.
TEST_F(SessionBrowsers, AFolderViewTheServerRefusesCanBeAskedForAgain) {
    m_app =
        std::make_unique<CVesmarControlApp>(CCommandLineInfoEx::Parse({"VesmarControl"}), [this] {
            return vsm::shell::MakeWindowedFrontEnd(m_output);
        });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(
        Eventually([] { return GetControlServices() && GetControlServices()->IsLoggedOn(); }));
    ASSERT_TRUE(Eventually([] { return TopLevel<vsm::shell::CMainFrame>() != nullptr; }));

    // Drops what was recorded during the start, so that the first entry from here on belongs to
    // the folder request.
    m_calls.clear();
    GetControlServices()->RequestLoadSessionWithFolder(9999, 0, "Load Session");
    COpenSessionDlg* load = nullptr;
    // Waits for the browser to be visible, not for Ready, because it may still be busy with the
    // view that is about to be refused.
    ASSERT_TRUE(Eventually([&] { return (load = TopLevel<COpenSessionDlg>()) != nullptr; }));
    ASSERT_TRUE(Eventually([&] { return !m_calls.empty(); }));
    EXPECT_NE(m_calls.back().find("The requested project folder does not exist or has been "
                                  "deleted."),
              std::string::npos)
        << ::testing::PrintToString(m_calls);
    ASSERT_TRUE(Eventually([&] { return Ready(load); })) << "the browser still waits";
    // The row that stands in while a view is being fetched must be gone; -1 means that no row has
    // this text. Refresh is available again, while Open has nothing to act on.
    EXPECT_EQ(RowOf(load, "Retrieving File View"), -1);
    EXPECT_TRUE(pui::findControl<QPushButton>(load, IDC_REFRESH)->isEnabled());
    EXPECT_FALSE(pui::findControl<QPushButton>(load, IDC_OPEN)->isEnabled());
    EXPECT_TRUE(vsm::test::SaveScreenshot(*load, "load-online-session-view-failed"));

    // Refresh asks the server again, and waits for its answer once more.
    m_calls.clear();
    pui::findControl<QPushButton>(load, IDC_REFRESH)->click();
    // Checked before any more events are pumped, so the answer cannot have been handled yet: the
    // browser has to be busy from the click itself.
    EXPECT_FALSE(Ready(load));
    // Asks for both a new box and a browser that is ready, since the second request is refused
    // like the first and must leave the browser usable again.
    ASSERT_TRUE(Eventually([&] { return !m_calls.empty() && Ready(load); }));
    EXPECT_TRUE(pui::findControl<QPushButton>(load, IDC_REFRESH)->isEnabled());
    pui::findControl<QPushButton>(load, 2)->click();
    EXPECT_TRUE(Eventually([] { return TopLevel<COpenSessionDlg>() == nullptr; }));
}

} // namespace
