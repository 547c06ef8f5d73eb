// The windowed program on the real control services and the stand-in server:
// ann creates a project folder and a session through the create browser,
// loads it through the load browser, finds it among her recent sessions and
// edits its permissions as its owner.
#include "control/VsmControlServices.h"
#include "control/sessions/SessionPrefs.h"
#include "control/sessions/windows/CreateSessionDlg.h"
#include "control/sessions/windows/EditSessionDlg.h"
#include "control/sessions/windows/OpenSessionDlg.h"
#include "foundation/Preferences.h"
#include "platform/UniqueFd.h"
#include "shell/HeadlessOutput.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/WindowedFrontEnd.h"
#include "shell/windows/WindowedStart.h"
#include "tests/control/sessions/BrowserFixture.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "transport/ServerEndpoint.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace pui = vsm::platform::ui;
using namespace vsm::sessions;
using vsm::shell::CVesmarControlApp;

[[maybe_unused]] auto* const g_application = vsm::test::RegisterQtTestApplication();

template <typename T> T* TopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// Lets the window work the other threads posted run while waiting.
template <typename Condition> bool Eventually(Condition condition) {
    return vsm::test::Eventually([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

bool Ready(CSessionDlg* browser) {
    return browser && !browser->IsBusy();
}

int RowOf(CSessionDlg* browser, const QString& text) {
    QListWidget* list = pui::findControl<QListWidget>(browser, IDC_LIST);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            return i;
    return -1;
}

void DoubleClick(CSessionDlg* browser, int row) {
    QListWidget* list = pui::findControl<QListWidget>(browser, IDC_LIST);
    list->setCurrentRow(row);
    emit list->itemDoubleClicked(list->item(row));
}

class SessionBrowsers : public ::testing::Test {
protected:
    SessionBrowsers() : m_ui(m_calls) {}

    void SetUp() override {
        ASSERT_TRUE(m_server.IsRunning());
        ASSERT_TRUE(m_server.Command(
            R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})"));
        GetPreferences()->SetString(kServerSection, kServerHostKey, "127.0.0.1");
        GetPreferences()->SetLong(kServerSection, kServerPortKey, m_server.Port());
        const std::string logon = m_folder.file("logon");
        std::ofstream(logon) << "user=ann\npassword=secret\nserver=127.0.0.1\nport="
                             << m_server.Port() << "\n";
        ::chmod(logon.c_str(), 0600);
        setenv("VESMAR_LOGON_FILE", logon.c_str(), 1);
        pui::setUiService(&m_ui);
    }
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
    std::unique_ptr<CVesmarControlApp> m_app;
};

TEST_F(SessionBrowsers, CreateLoadAndEditAgainstTheServer) {
    m_app =
        std::make_unique<CVesmarControlApp>(CCommandLineInfoEx::Parse({"VesmarControl"}), [this] {
            return vsm::shell::MakeWindowedFrontEnd(m_output);
        });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(
        Eventually([] { return GetControlServices() && GetControlServices()->IsLoggedOn(); }));
    auto* frame = TopLevel<vsm::shell::CMainFrame>();
    ASSERT_NE(frame, nullptr);

    // Create: a new project folder, entered, and a session in it.
    frame->OnCommand(ID_CREATE_ONLINE_SESSION);
    CCreateSessionDlg* create = nullptr;
    ASSERT_TRUE(Eventually([&] { return Ready(create = TopLevel<CCreateSessionDlg>()); }))
        << ::testing::PrintToString(m_calls) << (create ? " shown" : " none");
    QTimer::singleShot(0, [] {
        QWidget* name = QApplication::activeModalWidget();
        ASSERT_NE(name, nullptr);
        pui::findControl<QLineEdit>(name, 1066)->setText("Band");
        pui::findControl<QPushButton>(name, 1)->click();
    });
    pui::findControl<QPushButton>(create, IDC_NEW_PROJECT)->click();
    ASSERT_TRUE(Eventually([&] { return Ready(create) && RowOf(create, "Band") >= 0; }));
    EXPECT_EQ(pui::findControl<QListWidget>(create, IDC_LIST)->currentRow(), RowOf(create, "Band"));
    DoubleClick(create, RowOf(create, "Band"));
    ASSERT_TRUE(Eventually([&] { return Ready(create); }));
    ASSERT_TRUE(create->IsReady());
    pui::findControl<QLineEdit>(create, IDC_SESSION_NAME)->setText("Mix");
    QComboBox* rate = pui::findControl<QComboBox>(create, IDC_SAMPLE_RATE);
    rate->setCurrentIndex(rate->findText("192 kHz"));
    QComboBox* depth = pui::findControl<QComboBox>(create, IDC_BIT_DEPTH);
    depth->setCurrentIndex(depth->findText("24 Bit"));
    pui::findControl<QPushButton>(create, IDC_OPEN)->click();
    ASSERT_TRUE(Eventually([] { return GetControlServices()->GetSessionId() != 0; }));
    const int32_t session = GetControlServices()->GetSessionId();
    const std::string created = m_server.Control(R"({"cmd": "requests", "type": 39, "count": 1})");
    EXPECT_NE(created.find("\"SampleRate\": 6"), std::string::npos) << created;
    EXPECT_NE(created.find("\"BitDepth\": 2"), std::string::npos) << created;

    // The main window's recent sessions now hold it.
    ASSERT_TRUE(Eventually([&] {
        CSessionPrefs* prefs = GetSessionPrefs();
        return prefs && prefs->GetRecentSessionId(1) == session;
    }));
    QMenu* recent = frame->RecentSessionsMenu();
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
    EXPECT_TRUE(Eventually([] { return TopLevel<COpenSessionDlg>() == nullptr; }));

    // Edit: as the owner, the session's permissions open and the browser
    // closes.
    frame->OnCommand(ID_EDIT_PERMISSIONS);
    CEditSessionDlg* edit = nullptr;
    ASSERT_TRUE(Eventually([&] { return Ready(edit = TopLevel<CEditSessionDlg>()); }));
    DoubleClick(edit, RowOf(edit, "Band"));
    ASSERT_TRUE(Eventually([&] { return Ready(edit) && RowOf(edit, "Mix") >= 0; }));
    pui::findControl<QListWidget>(edit, IDC_LIST)->setCurrentRow(RowOf(edit, "Mix"));
    EXPECT_TRUE(pui::findControl<QPushButton>(edit, IDC_OPEN)->isEnabled());
    pui::findControl<QPushButton>(edit, IDC_OPEN)->click();
    EXPECT_TRUE(Eventually([] { return TopLevel<CEditSessionDlg>() == nullptr; }));
}

} // namespace
