// The main window between fakes: placement, chat log, favourites and recent
// sessions, Connect/Disconnect, every event the other threads post, and its
// pictures logged off and in a session.
#include "shell/windows/MainFrame.h"
#include "persistence/Status.h"

#include "control/IControlShell.h"
#include "control/IVsmGluey.h"
#include "control/sessions/SessionPrefs.h"
#include "foundation/Preferences.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"
#include "platform/window/Window.h"
#include "shell/StartUp.h"
#include "shell/windows/ButtonBar.h"
#include "shell/windows/ChatPane.h"
#include "shell/windows/ChatTranscript.h"
#include "shell/windows/PrivateChat.h"
#include "shell/windows/SessionWindows.h"
#include "shell/windows/StatusBar.h"
#include "tests/support/Eventually.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"
#include "transport/ShellMessages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <filesystem>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace pui = vsm::platform::ui;
namespace ui = vsm::ui;
using vsm::shell::CMainFrame;
using vsm::shell::SessionEntry;
using Calls = std::vector<std::string>;

// Stands in for both the collaboration and the delivery side. Calls go into the list shared with
// the other fakes, prefixed with the name given, so a test checks who was called and in what order
// with one comparison, such as "services Logoff true" before "Connect dialog".
class FakeGluey : public IVsmGluey {
public:
    explicit FakeGluey(Calls& calls, const char* name) : m_calls(calls), m_name(name) {}
    // The hook runs after the call is noted and before loggedOn drops, so a test can look at the
    // frame in the middle of its shutdown while the fake still counts as logged on.
    bool ShutDown() override {
        Record("ShutDown");
        if (duringShutDown)
            duringShutDown();
        loggedOn = false;
        return true;
    }
    // The password is left out of the record; 0 is returned without changing loggedOn, so a test
    // that needs a logged-on state sets the field itself.
    int32_t Logon(const std::string& user, const std::string&) override {
        Record("Logon " + user);
        return 0;
    }
    // Clears loggedOn as a real logoff would, so code that asks IsLoggedOn() afterwards sees the
    // change. A test that reuses the fixture for several logoffs has to set it again.
    void Logoff(bool flag) override {
        Record(std::string("Logoff ") + (flag ? "true" : "false"));
        loggedOn = false;
    }
    int32_t GoToSession(uint32_t sessionId) override {
        Record("GoToSession " + std::to_string(sessionId));
        return 0;
    }
    // Answers 1 and leaves no trace in the list, unlike the calls that go through Record().
    int32_t ShowMessage(const std::string&, const std::string&) override { return 1; }
    bool IsLoggedOn() override { return loggedOn; }
    void Reconnect() override { Record("Reconnect"); }

    bool loggedOn = false;
    std::function<void()> duringShutDown;

private:
    void Record(const std::string& call) { m_calls.push_back(m_name + " " + call); }
    // A reference to the fixture's list, not a copy: the list has to outlive the fake.
    Calls& m_calls;
    std::string m_name;
};

// The services the frame asks about its surroundings, answered from plain public fields. A test
// changes a field and then sends a command or calls UpdateCommandUi(); nothing tells the frame of
// the change by itself.
class FakeServices : public vsm::shell::IFrameServices {
public:
    // The two gluey fakes take the constructor's parameter rather than m_calls, because members
    // are initialized in the order of their declaration and m_calls, declared last, is not bound
    // yet at that point.
    explicit FakeServices(Calls& calls)
        : collaboration(calls, "services"), delivery(calls, "delivery"), m_calls(calls) {}
    IVsmGluey* Collaboration() override { return &collaboration; }
    IVsmGluey* Delivery() override { return &delivery; }
    AppMode Mode() override { return mode; }
    bool IsCriticalOperation() override { return critical; }
    bool IsTransferRunning() override { return transfer; }
    bool IsPaused() override { return paused; }
    int32_t SessionId() override { return sessionId; }
    int32_t ProjectId() override { return projectId; }
    void SendChat(const std::string& text) override { m_calls.push_back("chat " + text); }
    // Hands out the process's own preferences, not a fake, so the values a test stores through
    // GetPreferences() are the ones the frame reads. That is also why the fixture has to clean
    // keys out of them.
    CPreferences* Preferences() override { return GetPreferences(); }
    // Noted as a pair with EndModal so that a test can see a dialog's call standing between the
    // two.
    void BeginModal() override { m_calls.push_back("BeginModal"); }
    void EndModal() override { m_calls.push_back("EndModal"); }

    FakeGluey collaboration;
    FakeGluey delivery;
    // Starts in collaboration mode with both ids 0, which the tests use as "in no session". This
    // field is separate from the mode kept by CStatus; the hand-over tests have to set the latter.
    AppMode mode = APP_MODE_COLLABORATION;
    bool critical = false;
    bool transfer = false;
    bool paused = false;
    int32_t sessionId = 0;
    int32_t projectId = 0;

private:
    Calls& m_calls;
};

// Answers the boxes in the test's place.
class FakeUiService : public pui::IUiService {
public:
    explicit FakeUiService(Calls& calls) : m_calls(calls) {}
    // Notes the text alone; the title and the icon are dropped, so a wrong caption would not fail
    // these tests.
    void Tell(const std::string& text, const std::string&, pui::BoxIcon) override {
        m_calls.push_back("box " + text);
    }
    // Returns at once with the answer set beforehand, so no modal loop runs inside a test.
    pui::BoxReply Ask(const std::string& text, const std::string&, pui::BoxChoice,
                      pui::BoxIcon) override {
        m_calls.push_back("ask " + text);
        return reply;
    }
    // The suggested name and the filter are noted together, as in "save ChatLog03_04_26_05.06.txt
    // Text Files (*.txt)". An empty savePath plays the user who cancels the choice.
    std::optional<std::string> ChooseSaveFile(const pui::SaveFileRequest& request) override {
        m_calls.push_back("save " + request.suggestedName + " " + request.filter);
        return savePath;
    }
    std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }

    pui::BoxReply reply = pui::BoxReply::Yes;
    std::optional<std::string> savePath;

private:
    Calls& m_calls;
};

// Builds a real frame whose way out to services, boxes, dialogs and the clock leads to fakes, all
// writing to m_calls. A test sets the fakes' fields, sends the frame a command or an event, and
// compares what Take() returns with the calls it expects.
class MainFrameTest : public ::testing::Test {
protected:
    // The user interface service goes in before the frame is made, and stored state is cleared
    // first too, so the frame cannot start from what an earlier test in this process left behind.
    MainFrameTest() : m_services(m_calls), m_ui(m_calls) {
        pui::setUiService(&m_ui);
        // With these keys gone, the first RestoreWindowPlacement() of a test falls back to the
        // default rectangle.
        for (const char* key :
             {"ShowCmd", "rcNormalPosition.left", "rcNormalPosition.top", "rcNormalPosition.right",
              "rcNormalPosition.bottom", "Always On Top"})
            GetPreferences()->DeleteValue(CMainFrame::kSection, key);
        ClearChatFont();
        // The session preferences may be absent, hence the test for null before the lists are
        // emptied.
        if (CSessionPrefs* prefs = GetSessionPrefs()) {
            prefs->ClearFavorites();
            prefs->ClearRecentSessions();
        }
        CMainFrame::Hooks hooks;
        hooks.services = &m_services;
        // The return value stands for how the user left the Connect dialog: true goes on, false is
        // Quit.
        hooks.showConnectDialog = [this] {
            m_calls.push_back("Connect dialog");
            return m_connectAnswer;
        };
        hooks.openUrl = [this](const std::string& url, bool count) {
            m_calls.push_back("open " + url + (count ? " counted" : ""));
        };
        hooks.openPushedUrl = [this](const std::string& url) {
            m_calls.push_back("pushed " + url);
        };
        hooks.quit = [this] { m_calls.push_back("quit"); };
        // A fixed desktop keeps the clamping results the same on any machine, whatever screen the
        // tests run on.
        hooks.desktop = [] { return vsm::shell::WindowRect{0, 0, 1024, 768}; };
        // A fixed clock of 4 March 2026, 05:06:07, from which both the log's file name
        // (03_04_26_05.06) and the stamp on its lines (05:06:07 03/04/2026) follow.
        hooks.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        hooks.dialogs = RecordingDialogs();
        // Returns whatever the test has put in m_chosenFont, so the font must be set before the
        // font command is sent.
        hooks.chooseFont = [this](const QFont&) { return m_chosenFont; };
        // The hooks capture this fixture, so the frame must not outlive it; the fixture owns the
        // frame and drops it first.
        m_frame = std::make_unique<CMainFrame>(std::move(hooks));
    }
    // The order matters: the frame goes while m_ui is still installed, in case its end asks for a
    // box, and then the process-wide pointer is cleared because m_ui dies with the fixture.
    ~MainFrameTest() override {
        m_frame.reset();
        pui::setUiService(nullptr);
        ClearChatFont();
    }

    // Run before and after a test, so a font chosen in one test neither changes the measurements
    // of the next nor stays in the shared preferences.
    static void ClearChatFont() {
        using vsm::shell::CVCChat;
        for (const char* key : {CVCChat::kFontNameKey, CVCChat::kFontSizeKey,
                                CVCChat::kFontStyleKey, CVCChat::kFontWeightKey})
            GetPreferences()->DeleteValue(CVCChat::kFontSection, key);
    }

    vsm::shell::FrameDialogs RecordingDialogs() {
        vsm::shell::FrameDialogs d;
        // Makes a handler that notes a fixed text. The inner lambda keeps the bare pointer, which
        // is sound for the string literals passed below since they live as long as the program; a
        // pointer into a local string would dangle once this method returns.
        const auto record = [this](const char* what) {
            return [this, what] { m_calls.push_back(what); };
        };
        d.createSession = record("create session");
        d.loadSession = record("load session");
        d.editPermissions = record("edit permissions");
        d.permissions = [this](int32_t kind, int32_t id, const std::string& name) {
            m_calls.push_back("permissions " + std::to_string(kind) + " " + std::to_string(id) +
                              " " + name);
        };
        d.preferencesSheet = record("preferences");
        d.cacheMirrorSettings = record("cache mirror settings");
        d.reconnect = [this](int32_t s) { m_calls.push_back("reconnect " + std::to_string(s)); };
        // The creating flag shows as "new ", so a request to set a key for a new session reads
        // "key new check" and one for an existing session "key check".
        d.sessionKey = [this](bool creating, const std::string& key) {
            m_calls.push_back(std::string("key ") + (creating ? "new " : "") + key);
        };
        d.removeFavorites = record("remove favorites");
        d.openProjectFavorite = [this](int32_t id, const std::string& n) {
            m_calls.push_back("folder " + std::to_string(id) + " " + n);
        };
        d.createStatusWindow = record("create status window");
        d.closeStatusWindow = record("close status window");
        d.loginPage = [this](int32_t page) { m_calls.push_back("page " + std::to_string(page)); };
        d.openHandedOverFile = [this](const std::string& path) {
            m_calls.push_back("hand over " + path);
        };
        d.deliveryLoggedOn = record("delivery logged on");
        d.userListChanged = record("user list changed");
        d.packComplete = record("pack complete");
        d.about = record("about");
        return d;
    }

    // Hands over the calls noted so far and leaves the list empty, so the next comparison covers
    // later calls alone. Tests also call it and ignore the result to discard what their
    // preparation noted.
    Calls Take() { return std::exchange(m_calls, {}); }
    // The raw action texts with their "&" marks, and "-" for a separator, so a whole menu can be
    // compared as one list, order and grouping included.
    QStringList MenuTexts(QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? "-" : action->text());
        return texts;
    }

    // Declared before the fakes because they hold references to it: members are destroyed in
    // reverse order, so the list is still there when they go.
    Calls m_calls;
    FakeServices m_services;
    FakeUiService m_ui;
    bool m_connectAnswer = true;
    std::optional<QFont> m_chosenFont;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrameTest, PlacementDefaultsClampingAndSavedForm) {
    m_frame->show();
    m_frame->RestoreWindowPlacement();
    // The default rectangle, no narrower than the button bar needs.
    const QRect expected(100, 130, std::max(323, m_frame->minimumWidth()), 235);
    EXPECT_EQ(m_frame->geometry(), expected);
    EXPECT_FALSE(m_frame->isMinimized());

    // The stored form has the right and bottom edges, not a width and a height: the values below
    // give 350 - (-50) = 400 wide and 310 - 10 = 300 high.
    CPreferences* preferences = GetPreferences();
    const auto store = [&](int32_t show, int32_t l, int32_t t, int32_t r, int32_t b) {
        preferences->SetLong(CMainFrame::kSection, "ShowCmd", show);
        preferences->SetLong(CMainFrame::kSection, "rcNormalPosition.left", l);
        preferences->SetLong(CMainFrame::kSection, "rcNormalPosition.top", t);
        preferences->SetLong(CMainFrame::kSection, "rcNormalPosition.right", r);
        preferences->SetLong(CMainFrame::kSection, "rcNormalPosition.bottom", b);
    };
    store(2, -50, 10, 350, 310);
    m_frame->RestoreWindowPlacement();
    // The left edge moves from -50 to 0 and the size is kept; the window is shifted, not cut down
    // to 350.
    EXPECT_EQ(m_frame->geometry(), QRect(0, 10, 400, 300)) << "moved onto the desktop";
    EXPECT_FALSE(m_frame->isMinimized()) << "a minimized window comes back restored";
    // Left equals right and top equals bottom, so the stored size is 0 by 0, and the default
    // rectangle is used in its place.
    store(1, 50, 60, 50, 60);
    m_frame->RestoreWindowPlacement();
    EXPECT_EQ(m_frame->geometry(), expected) << "an empty rectangle";

    m_frame->setGeometry(20, 30, 400, 300);
    m_frame->SaveWindowPlacement();
    EXPECT_EQ(preferences->GetLong(CMainFrame::kSection, "rcNormalPosition.left", 0), 20);
    // The saved bottom is top plus height, 30 + 300 = 330. QRect::bottom() would give 329, one
    // less, so it cannot be stored as it is.
    EXPECT_EQ(preferences->GetLong(CMainFrame::kSection, "rcNormalPosition.bottom", 0), 330);
    EXPECT_EQ(preferences->GetLong(CMainFrame::kSection, "ShowCmd", 0), 1);

    m_frame->hide();
    m_frame->RestoreWindowPlacement();
    EXPECT_FALSE(m_frame->isVisible()) << "a hidden window stays hidden";
    // When the minimum is 332 or more, the std::max in the expected rectangle yields the minimum
    // and not the default width of 323.
    EXPECT_GE(m_frame->minimumWidth(), 332);
}

// The chat font also sizes the status bar; at the default placement a large
// one must still leave the received lines room for a line of it.
TEST_F(MainFrameTest, ALargeChatFontLeavesTheReceivedLinesALineAtTheDefaultSize) {
    m_frame->show();
    m_frame->RestoreWindowPlacement();
    vsm::shell::CVCChat* chat = m_frame->GetChatPane();
    // Both sizes are set in turn on the same frame, so the large font has to take effect on a
    // window already laid out for the small one.
    for (const int points : {10, 72}) {
        SCOPED_TRACE(points);
        m_chosenFont = QFont("DejaVu Sans", points);
        ASSERT_TRUE(chat->OnCommand(vsm::shell::CVCChat::kSetFontCommand));
        // Lets the layout work caused by the font change run before any height is read; without it
        // the old geometry could be measured.
        QApplication::processEvents();
        const QWidget* received = chat->Output()->viewport();
        // Measures the viewport, which is the part of the text field that shows lines, and not the
        // whole widget with its borders.
        EXPECT_GE(received->height(), QFontMetrics(*m_chosenFont).lineSpacing());
        EXPECT_GT(chat->Input()->height(), 0);
        // QRect::bottom() is the last row inside the rectangle, so for a pane that just fits it
        // equals the height minus 1.
        EXPECT_LE(chat->geometry().bottom(), m_frame->centralWidget()->height() - 1)
            << "the pane stays inside the window";
        EXPECT_GE(m_frame->GetStatusBar()->height(), QFontMetrics(*m_chosenFont).height())
            << "the status line is not cut";
    }
}

TEST_F(MainFrameTest, ChatLogNameLineFormatAndFailure) {
    vsm::test::TempFolder folder;
    // The file to log to is chosen here, in advance, because the command below asks for it through
    // the fake box.
    m_ui.savePath = folder.file("chat.txt");
    // Added while no log is open: the exact comparison of the file further down proves that
    // earlier chat is not written into a log begun later.
    m_frame->GetChatPane()->AddText("before logging\r\n");
    // Command 32790 is a toggle: sent while logging is off it asks for a file and starts, sent
    // while it is on it stops without asking.
    m_frame->OnCommand(32790);
    EXPECT_EQ(Take(), Calls{"save ChatLog03_04_26_05.06.txt Text Files (*.txt)"})
        << "the minutes are no extension: the name ends in .txt";
    EXPECT_TRUE(m_frame->IsChatLogging());
    m_frame->GetChatPane()->AddText("ann: hello\r\n");
    m_frame->GetChatPane()->AddText("ann: again\r\n");
    // Compared as a whole, so it also checks that the line ends are written as received, with
    // "\r\n", and that nothing but the stamp is put before a line.
    EXPECT_EQ(vsm::test::readFile(folder.file("chat.txt")),
              "05:06:07 03/04/2026- ann: hello\r\n05:06:07 03/04/2026- ann: again\r\n");
    m_frame->OnCommand(32790);
    EXPECT_FALSE(m_frame->IsChatLogging());
    EXPECT_EQ(m_frame->ChatLogPath(), "");
    m_frame->GetChatPane()->AddText("after\r\n");
    // The line is shown in the pane after logging stopped, and the file must not have grown by it.
    EXPECT_EQ(vsm::test::readFile(folder.file("chat.txt")).find("after"), std::string::npos);

    // The folder "missing" is never made, so the file cannot be created. The frame accepts the
    // path all the same; the failure comes up when a line is written.
    m_ui.savePath = folder.file("missing/chat.txt");
    m_frame->OnCommand(32790);
    Take();
    // Called directly rather than through the chat pane, with the record of the save box already
    // taken, so the error box is the one call left to count.
    m_frame->AppendChatLog("x\r\n");
    ASSERT_EQ(m_calls.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the message is the reason for the
    // failure, which the test does not fix.
    EXPECT_EQ(
        m_calls[0].rfind("box The chat log file could not be opened because of this error: ", 0),
        0u);
    EXPECT_TRUE(m_frame->IsChatLogging()) << "logging stays on";

    m_ui.savePath.reset();
    // The first command ends the logging still on from the failed file, and the second starts anew
    // and meets the cancelled choice. With a single command the final check would hold without the
    // cancel being tried.
    m_frame->OnCommand(32790);
    m_frame->OnCommand(32790);
    EXPECT_FALSE(m_frame->IsChatLogging()) << "a cancelled choice leaves it off";
}

TEST_F(MainFrameTest, FavoritesAndRecentSessionsMenus) {
    QMenu* favorites = m_frame->FavoritesMenu();
    // The entries are filled in when the menu is about to show, so the signal is sent by hand in
    // place of opening the menu. It has to be sent again after the list changes.
    emit favorites->aboutToShow();
    EXPECT_EQ(MenuTexts(favorites),
              (QStringList{"&Add to favorites", "&Remove from favorites...", "-", "No Favorites"}));
    EXPECT_FALSE(favorites->actions().back()->isEnabled());
    // The placeholder carries the number of the first entry, 32851, and is disabled so that it
    // cannot be chosen as one.
    EXPECT_EQ(pui::controlId(favorites->actions().back()), 32851);

    // In an entry the first number is the kind: 2 is a session, opened by the third value, and 1
    // is a project folder, opened by the fourth. So "Take 1" leads to session 11 and "Band", whose
    // session number is 0, to folder 3.
    m_frame->SetFavorites({{2, "Take 1", 11, 3, true, false},
                           {1, "Band", 0, 3, false, false},
                           {2, "Secret", 12, 3, false, true}});
    emit favorites->aboutToShow();
    EXPECT_EQ(MenuTexts(favorites), (QStringList{"&Add to favorites", "&Remove from favorites...",
                                                 "-", "Take 1", "Band", "Secret"}));
    // Two commands and a separator come first, so the entries start at index 3. Index 5 is the
    // third entry, and its number is 32851 + 2 = 32853.
    EXPECT_EQ(pui::controlId(favorites->actions()[5]), 32853);
    for (const SessionEntry& entry : m_frame->Favorites())
        EXPECT_GE(vsm::shell::EntryImageIndex(entry), 0);
    // The picture depends on the kind and the two flags; a kind without a picture, such as 3,
    // gives -1.
    EXPECT_EQ(vsm::shell::EntryImageIndex({2, "", 0, 0, false, true}), 5);
    EXPECT_EQ(vsm::shell::EntryImageIndex({1, "", 0, 0, true, false}), 0);
    EXPECT_EQ(vsm::shell::EntryImageIndex({3, "", 0, 0, true, false}), -1);
    // The three commands stand for the first, the second and the fourth entry. There are three
    // favourites, so 32854 points past the end and must do nothing, which is why two calls are
    // expected.
    m_frame->OnCommand(32851);
    m_frame->OnCommand(32852);
    m_frame->OnCommand(32854);
    EXPECT_EQ(Take(), (Calls{"services GoToSession 11", "folder 3 Band"}));

    QMenu project;
    // The project menu takes the folder entries alone, so the two sessions are left out.
    m_frame->FillProjectFavoritesMenu(&project);
    EXPECT_EQ(MenuTexts(&project), QStringList{"Band"});

    QMenu* recent = m_frame->RecentSessionsMenu();
    emit recent->aboutToShow();
    EXPECT_EQ(MenuTexts(recent), QStringList{"No Recent Sessions"});
    // Unlike in the favourites menu, the placeholder here has a number of its own, one below the
    // first entry's 32812.
    EXPECT_EQ(pui::controlId(recent->actions().back()), 32811);
    // Sessions S1 to S21 get the ids 101 to 121, more than the menu shows, and S21 is then added a
    // second time to test for a double.
    for (int i = 1; i <= 21; ++i)
        m_frame->AddRecentSession({2, "S" + std::to_string(i), 100 + i, 1, true, false});
    m_frame->AddRecentSession({2, "S21", 121, 1, true, false});
    emit recent->aboutToShow();
    // As many as the stored limit (10) shows; a session joined again is
    // listed once, at the front.
    ASSERT_EQ(recent->actions().size(), 10);
    EXPECT_EQ(recent->actions()[0]->text(), "S21");
    EXPECT_EQ(recent->actions()[1]->text(), "S20");
    EXPECT_EQ(pui::controlId(recent->actions()[0]), 32812);
    // The numbers run on from 32812 with the position, so the tenth entry has 32812 + 9 = 32821.
    EXPECT_EQ(pui::controlId(recent->actions()[9]), 32821);
    m_frame->OnCommand(32812);
    EXPECT_EQ(Take(), Calls{"services GoToSession 121"});
    // The same number given to the method directly must lead to the same session as through
    // OnCommand().
    m_frame->JoinRecentSession(32812);
    EXPECT_EQ(Take(), Calls{"services GoToSession 121"});

    // The fake's session id is still 0 here, so there is nothing to add and the user is told why.
    m_frame->OnCommand(32900);
    EXPECT_EQ(Take(), Calls{"box You must join an online session in order to add it to your "
                            "favorites."});
    m_services.sessionId = 77;
    m_services.projectId = 3;
    // Supplies the name for the new favourite: the services know the numbers 77 and 3 alone, and
    // "Jam" comes from the title set here.
    m_frame->SetSessionTitle(77, "Band", "Jam");
    m_frame->OnCommand(32900);
    EXPECT_EQ(m_frame->Favorites().back().name, "Jam");
    EXPECT_EQ(m_frame->Favorites().back().sessionId, 77);
    // Takes the session number and the kind, since the number alone does not tell a session from a
    // folder entry.
    m_frame->RemoveFavorite(77, 2);
    EXPECT_EQ(m_frame->Favorites().size(), 3u);
}

// Names from the server and the stored lists are shown as they are: a "&"
// is no shortcut mark, and a bidi override or a line separator shows as a
// mark instead of reordering or splitting the row.
TEST_F(MainFrameTest, NamesShowEveryCharacterInTheMenusAndTheTitle) {
    const std::string rlo = "\xE2\x80\xAE";
    const QString mark = QString::fromUtf8("\xEF\xBF\xBD");
    m_services.sessionId = 5;
    m_services.projectId = 2;
    m_frame->SetSessionTitle(5, "Rock & Roll", "Drums & Bass" + rlo + "ssaB");
    // The texts of the permission commands are worked out here from the title, so the title must
    // be set first.
    m_frame->UpdateCommandUi();
    // The text a menu shows is its icon text: shortcut marks taken out.
    EXPECT_EQ(m_frame->Action(ID_SESSION_PERMISSIONS)->iconText(),
              "Drums & Bass" + mark + "ssaB Permissions");
    // The icon text also loses the trailing dots; text() on the same action ends in
    // "Permissions...". For the "&" to survive the removal of shortcut marks, it must have been
    // doubled in the action's text.
    EXPECT_EQ(m_frame->Action(ID_PROJECT_PERMISSIONS)->iconText(), "Rock & Roll Permissions");
    EXPECT_EQ(m_frame->GetStatusBar()->Shown(), "Rock & Roll:  Drums & Bass" + mark + "ssaB");
    Take();
    m_frame->OnCommand(ID_SESSION_PERMISSIONS);
    // The dialog gets the name with the override still in it. The mark is put in for display
    // alone, so a name must not be read back from a menu or from the status bar.
    EXPECT_EQ(Take(), Calls{"permissions 2 5 Drums & Bass" + rlo + "ssaB"})
        << "the command still names the session itself";

    const std::string separator = "\xE2\x80\xA8";
    m_frame->SetFavorites({{2, "R&B", 11, 3, true, false},
                           {1, "Folk & Jazz" + separator + "Blues", 0, 4, true, false}});
    m_frame->AddRecentSession({2, "A&B", 21, 1, true, false});
    QMenu project;
    m_frame->FillProjectFavoritesMenu(&project);
    QMenu* favorites = m_frame->FavoritesMenu();
    QMenu* recent = m_frame->RecentSessionsMenu();
    emit favorites->aboutToShow();
    emit recent->aboutToShow();
    // The index is the position in that menu: favourites begin at 3, after two commands and a
    // separator, while the project and recent menus begin at 0.
    const auto shown = [](QMenu* menu, int index) { return menu->actions()[index]->iconText(); };
    EXPECT_EQ(shown(favorites, 3), "R&B");
    EXPECT_EQ(shown(favorites, 4), "Folk & Jazz" + mark + "Blues");
    EXPECT_EQ(shown(&project, 0), "Folk & Jazz" + mark + "Blues");
    EXPECT_EQ(shown(recent, 0), "A&B");
    // The menu is never popped up, so it has to be given its proper size before its picture is
    // taken.
    favorites->adjustSize();
    EXPECT_TRUE(vsm::test::SaveScreenshot(*favorites, "favorites-menu"));
}

// The menus number their entries as shown; a choice made while the stored
// list changed under the open menu still acts on the entry the user saw.
TEST_F(MainFrameTest, MenuChoicesActOnTheEntryShown) {
    enum class Menu { Favorites, ProjectFavorites, Recent, BrowserRecent };
    const SessionEntry take{2, "Take 1", 11, 3, true, false};
    const SessionEntry band{1, "Band", 0, 3, false, false};
    const SessionEntry secret{2, "Secret", 12, 3, false, true};
    // One row is one choice: the menu that is filled, the change made while it is open, the number
    // chosen and the calls that must follow. With the favourites shown as 32851 Take 1, 32852 Band
    // and 32853 Secret, removing Take 1 must leave 32852 meaning Band; looked up in the changed
    // list it would be Secret, and 32853 would be past the end.
    const struct {
        const char* what;
        Menu menu;
        // Runs after the menu was filled and before the choice, which is the moment at which the
        // shown list and the stored one drift apart.
        std::function<void(CMainFrame&)> whileOpen;
        int command;
        Calls expected;
    } cases[] = {
        {"favourite before the chosen one deleted",
         Menu::Favorites,
         [](CMainFrame& f) { f.RemoveFavorite(11, 2); },
         32852,
         {"folder 3 Band"}},
        {"last favourite chosen after an earlier one left",
         Menu::Favorites,
         [](CMainFrame& f) { f.RemoveFavorite(11, 2); },
         32853,
         {"services GoToSession 12"}},
        {"favourites emptied",
         Menu::Favorites,
         [](CMainFrame& f) { f.SetFavorites({}); },
         32851,
         {"services GoToSession 11"}},
        {"project favourite after a session favourite",
         Menu::ProjectFavorites,
         [](CMainFrame&) {},
         32851,
         {"folder 3 Band"}},
        {"recent session before the chosen one dropped",
         Menu::Recent,
         [](CMainFrame& f) { f.RemoveRecentSession(103); },
         32813,
         {"services GoToSession 102"}},
        {"browser's recent session before the chosen one dropped",
         Menu::BrowserRecent,
         [](CMainFrame& f) { f.RemoveRecentSession(103); },
         32813,
         {"services GoToSession 102"}},
        {"a command past the shown entries", Menu::Recent, [](CMainFrame&) {}, 32815, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The frame serves all rows, so the recent sessions left by the row before are dropped;
        // the favourites are replaced as a whole below.
        if (CSessionPrefs* prefs = GetSessionPrefs())
            prefs->ClearRecentSessions();
        m_frame->SetFavorites({take, band, secret});
        // The newest comes first, so the menu shows 103 as 32812, 102 as 32813 and 101 as 32814.
        // After 103 is removed, 32813 must still join 102, though the stored list now has 101 in
        // second place. 32815 lies past the three entries.
        for (int32_t id : {101, 102, 103})
            m_frame->AddRecentSession({2, "R" + std::to_string(id), id, 1, true, false});

        // The session browser fills and numbers its own recent sessions menu from the frame's
        // list, so it has to remember what it showed in the same way.
        vsm::shell::SessionWindows browsers([] { return nullptr; }, {});
        browsers.SetMainFrame(m_frame.get());
        QMenu project;
        QMenu* menu = nullptr;
        switch (c.menu) {
        case Menu::Favorites:
            menu = m_frame->FavoritesMenu();
            emit menu->aboutToShow();
            break;
        case Menu::ProjectFavorites:
            menu = &project;
            m_frame->FillProjectFavoritesMenu(menu);
            break;
        case Menu::Recent:
            menu = m_frame->RecentSessionsMenu();
            emit menu->aboutToShow();
            break;
        case Menu::BrowserRecent:
            // The local menu pointer stays null for this row: the choice is made through the
            // browser's method below and not through an action.
            browsers.FillRecentSessionsMenu();
            break;
        }
        c.whileOpen(*m_frame);
        // Drops anything noted while the menus were filled and the list was changed, so the
        // comparison covers the choice alone.
        Take();
        if (c.menu == Menu::BrowserRecent) {
            browsers.JoinRecentSession(c.command);
        } else {
            // The action itself is triggered where there is one, as a click would do. The number
            // would not be enough for the project menu: 32851 is Band there but Take 1 in the
            // favourites menu. The row for a number past the entries finds no action and sends the
            // bare command.
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions())
                if (pui::controlId(action) == c.command)
                    chosen = action;
            if (chosen)
                chosen->trigger();
            else
                m_frame->OnCommand(c.command);
        }
        EXPECT_EQ(Take(), c.expected);
    }
}

TEST_F(MainFrameTest, ConnectDisconnect) {
    // Rows of one command under different conditions. What is expected is the full list of calls
    // in order, so a logoff that came after the Connect dialog, or a question asked without need,
    // would fail.
    const struct {
        const char* what;
        bool loggedOn;
        bool critical;
        // Not a field of the services: it starts the button bar's animation, which is what the
        // frame takes as an action in progress in these rows.
        bool busy;
        pui::BoxReply reply;
        AppMode mode;
        // False plays Quit in the Connect dialog, after which the frame asks the application to
        // end.
        bool connectAnswer;
        Calls calls;
    } cases[] = {
        {"logged off: the Connect dialog",
         false,
         false,
         false,
         pui::BoxReply::Yes,
         APP_MODE_COLLABORATION,
         true,
         {"Connect dialog"}},
        {"critical operation changes nothing",
         true,
         true,
         false,
         pui::BoxReply::Yes,
         APP_MODE_COLLABORATION,
         true,
         {"box Your Vesmar Powered [TM] application is performing a critical operation. You "
          "must wait until it finishes before leaving the session."}},
        {"busy and No",
         true,
         false,
         true,
         pui::BoxReply::No,
         APP_MODE_COLLABORATION,
         true,
         {"ask An action is in progress. Exiting at this time will cancel the action. Are you "
          "sure you want to exit?"}},
        {"busy and Yes logs off",
         true,
         false,
         true,
         pui::BoxReply::Yes,
         APP_MODE_COLLABORATION,
         true,
         {"ask An action is in progress. Exiting at this time will cancel the action. Are you "
          "sure you want to exit?",
          "services Logoff true", "Connect dialog"}},
        {"delivery mode does not log off here",
         true,
         false,
         false,
         pui::BoxReply::Yes,
         APP_MODE_SEND_DELIVERY,
         true,
         {"Connect dialog"}},
        {"Quit closes the application",
         true,
         false,
         false,
         pui::BoxReply::Yes,
         APP_MODE_COLLABORATION,
         false,
         {"services Logoff true", "Connect dialog", "quit"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        MainFrameTest::TearDown();
        // Set anew in each row because a logoff in the row before has cleared it in the fake.
        m_services.collaboration.loggedOn = entry.loggedOn;
        m_services.critical = entry.critical;
        m_services.mode = entry.mode;
        m_ui.reply = entry.reply;
        m_connectAnswer = entry.connectAnswer;
        m_frame->show();
        // Both branches are needed: the frame is shared by the rows, and an animation left running
        // would make the next row ask its question.
        if (entry.busy)
            m_frame->GetButtonBar()->StartAnimation();
        else
            m_frame->GetButtonBar()->StopAnimation();
        Take();
        m_frame->OnCommand(ID_CONNECT_DISCONNECT);
        EXPECT_EQ(Take(), entry.calls);
        // Looks at the window for the rows that got through the Connect dialog. The row with a
        // critical operation, the one answered No and the one that quits are left out.
        if (!entry.critical && entry.reply == pui::BoxReply::Yes && entry.connectAnswer) {
            // The window was shown before the command, so in delivery mode the command must have
            // hidden it, while in collaboration it is visible again after the dialog.
            EXPECT_EQ(m_frame->isVisible(), entry.mode == APP_MODE_COLLABORATION);
        }
    }
}

TEST_F(MainFrameTest, MenuStatesFollowTheServices) {
    m_frame->UpdateCommandUi();
    EXPECT_EQ(m_frame->Action(ID_CONNECT_DISCONNECT)->text(), "&Connect");
    EXPECT_FALSE(m_frame->Action(ID_CREATE_ONLINE_SESSION)->isEnabled());
    EXPECT_EQ(m_frame->Action(ID_SESSION_PERMISSIONS)->text(), "No Current Session");
    EXPECT_FALSE(m_frame->Action(ID_SESSION_PERMISSIONS)->isEnabled());
    // Disabled for want of a web address: the same command becomes available below once the button
    // bar has a target for "THISSTUDIO", and then opens that target.
    EXPECT_FALSE(m_frame->Action(32799)->isEnabled());

    m_services.collaboration.loggedOn = true;
    m_services.sessionId = 5;
    m_services.projectId = 2;
    // The number matches the session id the services give, so the names belong to the current
    // session and project.
    m_frame->SetSessionTitle(5, "Band", "Jam");
    m_frame->GetButtonBar()->SetWebTarget("THISSTUDIO", "https://p.example/s?id=5");
    m_frame->UpdateCommandUi();
    EXPECT_EQ(m_frame->Action(ID_CONNECT_DISCONNECT)->text(), "&Disconnect");
    EXPECT_TRUE(m_frame->Action(ID_CREATE_ONLINE_SESSION)->isEnabled());
    EXPECT_EQ(m_frame->Action(ID_SESSION_PERMISSIONS)->text(), "Jam Permissions...");
    EXPECT_EQ(m_frame->Action(ID_PROJECT_PERMISSIONS)->text(), "Band Permissions...");
    EXPECT_TRUE(m_frame->Action(32799)->isEnabled());
    EXPECT_EQ(m_frame->Action(57664)->text(), "&About VesmarDelivery...");
    // A running transfer blocks the session commands even though the user is still logged on and
    // in a session.
    m_services.transfer = true;
    m_frame->UpdateCommandUi();
    EXPECT_FALSE(m_frame->Action(ID_CREATE_ONLINE_SESSION)->isEnabled());
    EXPECT_FALSE(m_frame->Action(ID_SESSION_PERMISSIONS)->isEnabled());

    Take();
    // The transfer is still on and some of these actions are disabled, yet the commands run:
    // OnCommand() is called past the actions, whose enabled state guards menu clicks alone.
    for (int command :
         {32796, 32797, 32798, 32802, 32803, 32799, 32800, 57667, 57664, 32901, 32793})
        m_frame->OnCommand(command);
    EXPECT_EQ(Take(),
              (Calls{"create session", "load session", "edit permissions", "permissions 2 5 Jam",
                     "permissions 1 2 Band", "open https://p.example/s?id=5",
                     "open https://vesmar.example/support", "about", "remove favorites",
                     "BeginModal", "cache mirror settings", "EndModal"}));
    // The mirror settings are reached from the Edit menu, beside Preferences.
    QStringList edit;
    for (QAction* action : m_frame->menuBar()->actions().at(1)->menu()->actions())
        edit << action->text();
    EXPECT_TRUE(edit.contains("Cache &Mirror Settings...")) << edit.join(", ").toStdString();
    // Once a help address is set, the help command opens it.
    m_frame->SetHelpUrl("https://p.example/help");
    m_frame->OnCommand(57667);
    EXPECT_EQ(Take(), Calls{"open https://p.example/help"});

    m_frame->RemoveSessionCommands();
    // No menu or other widget holds the action any more, but the action itself still exists and
    // can be asked for by its number.
    EXPECT_EQ(m_frame->Action(ID_CREATE_ONLINE_SESSION)->associatedObjects().size(), 0);
    QStringList file;
    for (QAction* action : m_frame->menuBar()->actions().front()->menu()->actions())
        file << (action->isSeparator() ? "-" : action->text());
    // The separators are part of the comparison, so removing the commands must not leave two in a
    // row or one at an end.
    EXPECT_EQ(file, (QStringList{"&Disconnect", "-", "&Log Chat", "-", "Favorites",
                                 "Recent Sessions", "-", "E&xit"}));
}

TEST_F(MainFrameTest, EveryPostedEventReachesItsHandler) {
    m_services.collaboration.loggedOn = true;
    // The events own their texts through unique_ptr, so they can be moved but not copied. The
    // table therefore keeps functions that build an event when its turn comes.
    const auto text = [](const char* t) { return std::make_unique<std::string>(t); };
    bool finished = false;
    // A row ties the message number to the event it belongs to and to the calls the frame must
    // make. An empty list means that no fake is called; the effect of some of those rows is
    // checked after the loop.
    struct Case {
        uint32_t message;
        std::function<ui::UiEvent()> make;
        Calls calls;
    };
    std::vector<Case> cases;
    cases.push_back(
        {WM_VC_CONNECT, [] { return ui::Connect{}; }, {"services Logoff true", "Connect dialog"}});
    cases.push_back({WM_VC_PACK_COMPLETE, [] { return ui::PackComplete{}; }, {"pack complete"}});
    cases.push_back({WM_VC_SHOW_PREFERENCES,
                     [] { return ui::ShowPreferences{}; },
                     {"BeginModal", "preferences", "EndModal"}});
    cases.push_back({WM_VC_ASK_SESSION_KEY,
                     [&] {
                         return ui::AskSessionKey{true, text("check")};
                     },
                     {"key new check"}});
    cases.push_back(
        {WM_VC_USER_LIST_CHANGED, [] { return ui::UserListChanged{}; }, {"user list changed"}});
    // Carries a function for the frame to call when it handles the event; the flag set by it, and
    // not a noted call, is the proof.
    cases.push_back(
        {WM_VC_RENDERING_DONE, [&] { return ui::RenderingDone{[&] { finished = true; }}; }, {}});
    cases.push_back({WM_VC_CLOSE_STATUS_WINDOW,
                     [] { return ui::CloseStatusWindow{}; },
                     {"close status window"}});
    cases.push_back({WM_VC_LOGOFF, [] { return ui::LogOff{}; }, {"services Logoff true"}});
    cases.push_back({WM_VC_SET_STATUS_TEXT,
                     [&] {
                         return ui::SetStatusText{false, text("Posting")};
                     },
                     {}});
    cases.push_back({WM_VC_SHOW_RECONNECT, [] { return ui::ShowReconnect{30}; }, {"reconnect 30"}});
    // Comes from user 7, who is in no user list here. It must not open a private chat, which the
    // count after the loop confirms.
    cases.push_back({WM_VC_CHAT_LINE, [&] { return ui::ChatLine{7, text("bob: hi\r\n")}; }, {}});
    cases.push_back({WM_VC_OPEN_URL,
                     [&] { return ui::OpenUrl{text("https://u.example/")}; },
                     {"pushed https://u.example/"}});
    cases.push_back({WM_VC_CREATE_STATUS_WINDOW,
                     [] { return ui::CreateStatusWindow{}; },
                     {"create status window"}});
    cases.push_back({WM_VC_SET_LOGIN_PAGE, [] { return ui::SetLoginPage{3}; }, {"page 3"}});
    // Page 4 is taken in without reaching the login page's handler, while page 3 in the row above
    // is passed on.
    cases.push_back({WM_VC_SET_LOGIN_PAGE, [] { return ui::SetLoginPage{4}; }, {}});
    cases.push_back(
        {WM_VC_DELIVERY_LOGGED_ON, [] { return ui::DeliveryLoggedOn{}; }, {"delivery logged on"}});
    for (auto& entry : cases) {
        // The rows for connecting and for logging off leave the fake logged off, so without this
        // the result of a row would depend on the ones before it.
        m_services.collaboration.loggedOn = true;
        ui::UiEvent event = entry.make();
        SCOPED_TRACE(entry.message);
        // Asked before the event is moved into the frame, since its content is gone from here
        // afterwards.
        EXPECT_EQ(ui::MessageOf(event), entry.message);
        Take();
        m_frame->OnUiEvent(std::move(event));
        EXPECT_EQ(Take(), entry.calls);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(m_frame->GetStatusBar()->Shown(), "Posting");
    EXPECT_EQ(m_frame->GetChatPane()->PrivateChats().Count(), 0)
        << "a private line of a user not in the session is dropped";

    // The close event ends the loop and logs off once.
    m_services.collaboration.loggedOn = true;
    m_frame->OnUiEvent(ui::CloseWindow{});
    m_frame->OnUiEvent(ui::CloseWindow{});
    // The loop is told to end before the shutdown begins. The second event must add nothing to the
    // list.
    EXPECT_EQ(Take(), (Calls{"quit", "services ShutDown"}));
    EXPECT_TRUE(m_frame->IsShuttingDown());
}

// A closing copy can take no hand-over while it logs off: a later start
// finds no window of it and waits for it to end instead of handing its
// host to a copy that is going.
TEST_F(MainFrameTest, AClosingFrameIsNoLongerFoundWhileItLogsOff) {
    const vsm::platform::WindowHandle window = m_frame->Handle();
    ASSERT_TRUE(vsm::platform::isWindow(window));
    // Starts as true so that the test fails, and does not pass by chance, if the hook is never
    // run.
    bool foundDuringShutDown = true;
    m_services.collaboration.loggedOn = true;
    // Runs inside the fake's ShutDown(), while the frame waits for it to return. The handle must
    // be gone by then and not just after the frame has closed.
    m_services.collaboration.duringShutDown = [&] {
        foundDuringShutDown = vsm::platform::isWindow(window);
    };
    m_frame->OnUiEvent(ui::CloseWindow{});
    EXPECT_EQ(Take(), (Calls{"quit", "services ShutDown"}));
    EXPECT_FALSE(foundDuringShutDown);
}

TEST_F(MainFrameTest, LinkFilesNavigateOrLogOff) {
    vsm::test::TempFolder folder;
    const std::string path = folder.file("link.vml");
    vsm::test::writeFile(path,
                         "<section name=\"navigate\">\n<entry name=\"session\" value=\"42\">\n"
                         "<entry name=\"delete\" value=\"yes\">\n");
    m_frame->SetPendingLinkFile(path);
    m_services.critical = true;
    // Returns 0 and leaves the link pending while a critical operation runs. The next call handles
    // the same file without its path being set again.
    EXPECT_EQ(m_frame->ProcessLinkFile(), 0);
    m_services.critical = false;
    Take();
    EXPECT_EQ(m_frame->ProcessLinkFile(), 1);
    EXPECT_EQ(Take(), Calls{"services GoToSession 42"});
    EXPECT_FALSE(std::filesystem::exists(path)) << "asked to be deleted";

    vsm::test::writeFile(path, "<section name=\"logoff\">\n");
    m_frame->SetPendingLinkFile(path);
    EXPECT_EQ(m_frame->ProcessLinkFile(), 1);
    EXPECT_EQ(Take(), Calls{"services Logoff true"});
    // This link has no entry asking for deletion, so the file must survive, unlike the one before.
    EXPECT_TRUE(std::filesystem::exists(path));

    m_frame->SetPendingLinkFile(folder.file("missing"));
    // An unreadable file counts as dealt with and gives 1, so it is not kept for another try; the
    // user is told in a box.
    EXPECT_EQ(m_frame->ProcessLinkFile(), 1);
    const Calls calls = Take();
    // Guards the access to the first element: with an expectation in place of the assertion, an
    // empty list would be read past its end.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "box The Mime file " + folder.file("missing") + " is corrupt");
}

TEST_F(MainFrameTest, AHandedOverTicketIsAnsweredAtOnceAndTheUserToldWhatToDo) {
    ASSERT_NE(m_frame->Handle(), 0u);
    CStatus* status = CStatus::GetStatus();
    // The mode belongs to the whole process and not to the fixture, so it is kept here and put
    // back at the end for the tests that follow.
    const AppMode before = status->GetMode();
    status->SetMode(APP_MODE_COLLABORATION);
    EXPECT_EQ(vsm::platform::findWindow("VesmarControl"), m_frame->Handle());
    // Sends a block as a second start would. The block and its bytes live on this side for the
    // length of the call, which is enough because sendMessage returns after the frame has
    // answered. The frame has to copy the path if it needs it later.
    const auto send = [&](uintptr_t tag, const std::string& bytes) {
        vsm::platform::CopyData block{tag, static_cast<uint32_t>(bytes.size()), bytes.data()};
        return vsm::platform::sendMessage(m_frame->Handle(), vsm::platform::WM_COPYDATA, 0,
                                          reinterpret_cast<vsm::platform::LParam>(&block));
    };
    const std::string ticket = "/home/ann/Mix for Bob.vxn";
    // The path travels with its closing zero byte, which is counted in the size. The answer 1 says
    // that the frame has taken the file.
    EXPECT_EQ(send(vsm::shell::VC_COPYDATA_OPEN_FILE, ticket + '\0'), 1);
    EXPECT_EQ(Take(), Calls{}) << "the second start does not wait for the box";
    // The box was put off to a posted event; it is delivered here, when the sender has long had
    // its answer.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Take(), Calls{"box " + vsm::shell::TicketWhileCollaboratingText(ticket)});

    // A lone zero byte is an empty path and is refused with 0, which tells the sender that nothing
    // was taken.
    EXPECT_EQ(send(vsm::shell::VC_COPYDATA_OPEN_FILE, std::string(1, '\0')), 0) << "no path";
    EXPECT_EQ(send(0x1234, ticket), 0) << "an unknown tag";
    QCoreApplication::sendPostedEvents();
    // The two refused blocks must not have left a posted event behind that would still bring up a
    // box.
    EXPECT_EQ(Take(), Calls{});
    EXPECT_NE(vsm::shell::TicketWhileCollaboratingText(ticket).find("Disconnect"),
              std::string::npos);
    status->SetMode(before);
}

// While a delivery logs on or chooses its folder, or a question comes before
// any logon (whether to resume a kept delivery), the hidden frame is the
// window a second start finds: its ticket goes to the delivery's hand-over,
// which asks about the delivery under way, after the answer.
TEST_F(MainFrameTest, ATicketHandedOverOutsideCollaborationGoesToTheDelivery) {
    CStatus* status = CStatus::GetStatus();
    const AppMode before = status->GetMode();
    for (const AppMode mode : {APP_MODE_RECEIVE_DELIVERY, APP_MODE_NONE}) {
        // Sets the mode in CStatus and leaves the fake services at collaboration. The ticket still
        // goes to the delivery, so CStatus is what decides here.
        status->SetMode(mode);
        const std::string ticket = "/home/ann/Mix for Bob.vxn";
        // The size is the length plus one, since c_str() ends in the zero byte that has to be sent
        // along.
        vsm::platform::CopyData block{vsm::shell::VC_COPYDATA_OPEN_FILE,
                                      static_cast<uint32_t>(ticket.size() + 1), ticket.c_str()};
        EXPECT_EQ(vsm::platform::sendMessage(m_frame->Handle(), vsm::platform::WM_COPYDATA, 0,
                                             reinterpret_cast<vsm::platform::LParam>(&block)),
                  1);
        EXPECT_EQ(Take(), Calls{}) << "the second start does not wait for the question";
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(Take(), Calls{"hand over " + ticket});
    }
    status->SetMode(before);
}

TEST_F(MainFrameTest, ASecondStartBringsTheFrameToTheFront) {
    m_frame->show();
    QWidget other;
    other.show();
    other.activateWindow();
    // The other window must be seen active first, or the last check could pass with the frame
    // never having lost the front.
    ASSERT_TRUE(vsm::test::Eventually([&] { return QApplication::activeWindow() == &other; }, 5000,
                                      [] { QCoreApplication::processEvents(); }));
    // Minimized as well as behind another window, so the message has to restore the frame and
    // activate it.
    m_frame->showMinimized();
    EXPECT_EQ(vsm::platform::sendMessage(m_frame->Handle(), WM_VC_BRING_TO_FRONT, 0, 0), 1);
    EXPECT_FALSE(m_frame->isMinimized());
    // Activation may arrive through the window system after the message was answered, so it is
    // waited for while events are processed.
    EXPECT_TRUE(vsm::test::Eventually([&] { return QApplication::activeWindow() == m_frame.get(); },
                                      5000, [] { QCoreApplication::processEvents(); }));
}

// The picture: logged on in a session with chat. Logged off, the window is
// hidden behind the Connect dialog.
TEST_F(MainFrameTest, Screenshots) {
    m_frame->show();
    m_frame->RestoreWindowPlacement();
    m_services.collaboration.loggedOn = true;
    for (const char* target : {"MYVESMAR", "THISSTUDIO", "MESSAGES", "HELP", "VESMARNETWORK"})
        m_frame->GetButtonBar()->SetWebTarget(target, "https://p.example/");
    m_frame->SetSessionTitle(5, "Band", "Take 1");
    // Comes after the placement was restored, so the picture has this size and not the default
    // one.
    m_frame->resize(480, 340);
    vsm::shell::CVCChat* chat = m_frame->GetChatPane();
    chat->EnableChat(true);
    chat->AddText("ann: the new bass take is posted\r\n");
    chat->AddText("bob: got it, sounds great\r\n");
    chat->AddText("ann: I'll redo the bridge tomorrow\r\n");
    EXPECT_TRUE(vsm::test::SaveScreenshot(*m_frame, "main-frame-session"));
}

} // namespace
