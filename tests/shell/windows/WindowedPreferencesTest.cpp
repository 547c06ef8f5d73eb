// The Preferences sheet of the windowed program logged on to the stand-in
// server: the main window's command opens the compression and filter pages,
// and what the filter page stores goes with the next folder view.
#include "control/VsmControlServices.h"
#include "control/dialogs/PreferencesSheet.h"
#include "foundation/Preferences.h"
#include "platform/UniqueFd.h"
#include "shell/CommandLineInfoEx.h"
#include "shell/HeadlessOutput.h"
#include "shell/ShellFrontEnd.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/WindowedStart.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "tests/shell/windows/LoggedOnApp.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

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

TEST(WindowedPreferences, TheFilterPageReachesTheFolderViewAtTheStandIn) {
    for (const char* key :
         {"Modified", "Modified Days", "Created By", "User", "Bit Depth", "Sample Rate"})
        GetPreferences()->DeleteValue(kFilteringSection, key);
    DevServer server;
    ASSERT_TRUE(server.IsRunning());
    ASSERT_TRUE(server.Command(
        R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})"));
    platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    shell::HeadlessOutput output(null.get());
    auto app = StartLoggedOn(server, "ann", "secret", output);
    ASSERT_NE(app, nullptr);
    shell::CMainFrame* frame = MainFrame();
    ASSERT_NE(frame, nullptr);

    // The user keeps sessions of the last 7 days, made by themselves, at
    // 24 bits and 88.2 kHz.
    std::vector<std::string> tabs;
    WhenModal([&tabs](QDialog& dialog) {
        auto* sheet = qobject_cast<dialogs::CPreferencesSheet*>(&dialog);
        ASSERT_NE(sheet, nullptr);
        for (int i = 0; i < sheet->Tabs()->count(); ++i)
            tabs.push_back(sheet->Tabs()->tabText(i).toStdString());
        ClickMark(Control<QCheckBox>(dialog, 1133));
        auto* days = Control<QLineEdit>(dialog, 1134);
        days->clear();
        QTest::keyClicks(days, "7");
        ClickMark(Control<QRadioButton>(dialog, 1131));
        Control<QComboBox>(dialog, 1084)->setCurrentIndex(2);
        Control<QComboBox>(dialog, 1083)->setCurrentIndex(3);
        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
    });
    frame->OnCommand(kPreferencesCommand);
    EXPECT_EQ(tabs, (std::vector<std::string>{"Compression Preferences", "Filter Preferences"}));

    GetControlServices()->RequestFolderView(1);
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
