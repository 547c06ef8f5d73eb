// The Preferences sheet of the windowed program logged on to the stand-in
// server: the main window's command opens the network, compression and filter
// pages, a port out of range keeps it open and stores nothing, and what the
// filter page stores goes with the next folder view.
#include "control/VsmControlServices.h"
#include "control/dialogs/PreferencesSheet.h"
#include "foundation/Preferences.h"
#include "platform/UniqueFd.h"
#include "shell/CommandLineInfoEx.h"
#include "shell/HeadlessOutput.h"
#include "shell/ShellFrontEnd.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/NetworkPrefsDlg.h"
#include "shell/windows/WindowedStart.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "tests/shell/windows/LoggedOnApp.h"
#include "tests/support/AnsweringUiService.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"
#include "transport/ServerEndpoint.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace vsm::test {
namespace {

constexpr int kPreferencesCommand = 32792;

// The sheet is filled in by a callback while the command that opened it is still running. The
// first OK carries a bad port and must store nothing; the second stores every page, and the
// server's record of requests then shows whether the filter was sent.
TEST(WindowedPreferences, ThePagesStoreTogetherAndTheFilterReachesTheFolderView) {
    // Values left from earlier would spoil the check after the refused OK, which takes a missing
    // "Modified" as proof that nothing was stored.
    for (const char* key :
         {"Modified", "Modified Days", "Created By", "User", "Bit Depth", "Sample Rate"})
        GetPreferences()->DeleteValue(kFilteringSection, key);
    // The network page shows the stand-in's port, which must lie in the
    // page's range for OK to take it.
    DevServer server(DevServer::Options{.highestPort = shell::CNetworkPrefsDlg::kHighestPort});
    ASSERT_TRUE(server.IsRunning());
    ASSERT_TRUE(server.Command(
        R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})"));
    platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    shell::HeadlessOutput output(null.get());
    auto app = StartLoggedOn(server, "ann", "secret", output);
    ASSERT_NE(app, nullptr);
    shell::CMainFrame* frame = MainFrame();
    ASSERT_NE(frame, nullptr);
    const QString serverPort = QString::number(server.Port());

    // The user keeps sessions of the last 7 days, made by themselves, at
    // 24 bits and 88.2 kHz, but first mistypes the server's port.
    AnsweringUiService boxes;
    // Filled in by the callback and checked after the command returns. The flags start as false,
    // so a callback that stops early fails the test.
    std::vector<std::string> tabs;
    bool refusedOnTheNetworkPage = false;
    bool closed = false;
    // Must be arranged before the command is sent, because the modal sheet holds OnCommand until
    // it closes.
    WhenModal([&](QDialog& dialog) {
        auto* sheet = qobject_cast<dialogs::CPreferencesSheet*>(&dialog);
        ASSERT_NE(sheet, nullptr);
        QTabWidget* pages = sheet->Tabs();
        for (int i = 0; i < pages->count(); ++i)
            tabs.push_back(pages->tabText(i).toStdString());
        auto* host = Control<QLineEdit>(dialog, 1069);
        auto* port = Control<QLineEdit>(dialog, 1079);
        EXPECT_EQ(host->text().toStdString(), "127.0.0.1");
        EXPECT_EQ(port->text(), serverPort);
        SaveScreenshot(dialog, "preferences");
        pages->setCurrentIndex(1);
        SaveScreenshot(dialog, "preferences-compression");
        pages->setCurrentIndex(2);
        SaveScreenshot(dialog, "preferences-filter");
        pages->setCurrentIndex(0);
        // Above the limit of 32768 that the message box names.
        port->setText("40000");

        // OK is pressed from the filter page, not the page with the mistake, so the refusal has to
        // turn the sheet back to the network page by itself.
        pages->setCurrentIndex(2);
        ClickMark(Control<QCheckBox>(dialog, 1133));
        auto* days = Control<QLineEdit>(dialog, 1134);
        // Typed keys are added to the text already there, so the field is emptied first to get
        // exactly 7.
        days->clear();
        QTest::keyClicks(days, "7");
        ClickMark(Control<QRadioButton>(dialog, 1131));
        // The chosen positions themselves travel in the request: 2 here arrives as "BitDepth": 2,
        // and 3 in the next box as "SampleRate": 3.
        Control<QComboBox>(dialog, 1084)->setCurrentIndex(2);
        Control<QComboBox>(dialog, 1083)->setCurrentIndex(3);
        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
        // The sheet must stay open with the network page in front and the focus in the port field.
        // The default of -1 comes back only if "Modified" is absent, which shows that the valid
        // filter entries were held back along with the bad port.
        refusedOnTheNetworkPage =
            dialog.isVisible() && pages->currentIndex() == 0 && dialog.focusWidget() == port &&
            GetPreferences()->GetLong(kFilteringSection, "Modified", -1) == -1;

        // Only the port is corrected. The filter entries are still in the sheet from the first
        // attempt and are stored by this second OK.
        port->setText(serverPort);
        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
        closed = !dialog.isVisible();
    });
    frame->OnCommand(kPreferencesCommand);
    EXPECT_EQ(tabs, (std::vector<std::string>{"Network Preferences", "Compression Preferences",
                                              "Filter Preferences"}));
    EXPECT_TRUE(refusedOnTheNetworkPage);
    // Exactly one box: the first OK caused it, and the second added none.
    EXPECT_EQ(boxes.boxes,
              std::vector<std::string>{"box Please enter an integer between 1 and 32768."});
    EXPECT_TRUE(closed);
    EXPECT_EQ(GetPreferences()->GetLong(kServerSection, kServerPortKey, 0), server.Port());

    GetControlServices()->RequestFolderView(1);
    // The request reaches the server some time after the call, so its record is fetched again on
    // each try until all four values appear. "AllUsers": 0 comes from the radio button for the
    // user's own sessions.
    EXPECT_TRUE(Eventually([&server] {
        const std::string seen = server.Control(R"({"cmd": "requests", "type": 40})");
        return seen.find("\"Modified\": 7") != std::string::npos &&
               seen.find("\"AllUsers\": 0") != std::string::npos &&
               seen.find("\"BitDepth\": 2") != std::string::npos &&
               seen.find("\"SampleRate\": 3") != std::string::npos;
    })) << server.Control(R"({"cmd": "requests", "type": 40})");
    app.reset();
}

} // namespace
} // namespace vsm::test
