// The windowed program's pages: without a desktop opener the user is told, in
// a message box, which address to open by hand.
#include "platform/UniqueFd.h"
#include "platform/qt/QtDispatcher.h"
#include "shell/HeadlessOutput.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/WindowedFrontEnd.h"
#include "tests/shell/windows/WindowFakes.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include <fcntl.h>

#include <filesystem>

namespace {

// The recording interface notes each message box in calls, in the order shown, and the log file
// receives the program's output. The test provokes three failed openings, one from the main window
// and two from the connect dialog, and then compares both records.
TEST(WindowedPages, APageThatCannotOpenNamesItsAddress) {
    // With an opener in one of these places the pages could really open, and no box would be
    // shown.
    for (const char* opener : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"})
        if (std::filesystem::exists(opener))
            GTEST_SKIP() << "this desktop has an opener: " << opener;
    vsm::platform::QtDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    vsm::test::Calls calls;
    vsm::test::RecordingUi ui(calls);
    vsm::test::TempFolder folder;
    const std::string log = folder.file("output.txt");
    {
        // At the end of this block the front end, the output and the file are destroyed in that
        // order, so the log is read only after its writers are gone.
        vsm::platform::UniqueFd file(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        vsm::shell::HeadlessOutput output(file.get());
        vsm::shell::WindowedFrontEnd front(output);
        ASSERT_TRUE(front.CreateMainWindow());
        front.MainFrame()->SetHelpUrl("https://help.example/start?x=1");
        // Runs before the connect dialog opens, which makes its box the first entry in calls.
        front.MainFrame()->OnCommand(57667);
        // The Send Delivery page's Register... and Account Details...
        QTimer::singleShot(0, [] {
            // Runs from the connect dialog's own event loop, because ShowConnectDialog does not
            // return until the dialog closes. The reject at the end closes it and gives the false
            // result expected below.
            auto* dialog = vsm::shell::CVCLoginDialog::Open();
            ASSERT_NE(dialog, nullptr);
            dialog->SelectPage(2);
            for (const char* button : {"registerButton", "accountButton"}) {
                auto* found = dialog->findChild<QPushButton*>(button);
                ASSERT_NE(found, nullptr) << button;
                found->click();
            }
            dialog->reject();
        });
        EXPECT_FALSE(front.ShowConnectDialog(2));
        front.DestroyMainWindow();
    }
    vsm::platform::setUiDispatcher(nullptr);
    EXPECT_NE(vsm::test::readFile(log).find(
                  "error: the page could not be opened: https://help.example/start?x=1"),
              std::string::npos)
        << vsm::test::readFile(log);
    // Stops the test on a wrong count, since the checks below index the first three entries.
    ASSERT_EQ(calls.size(), 3u) << "the help page, Register... and Account Details...";
    const std::string told =
        "box No web browser could be started.  To see the page, open this address in your web "
        "browser:\n\n";
    EXPECT_EQ(calls[0], told + "https://help.example/start?x=1");
    // rfind with position 0 matches only at the very start, so this is a prefix test. The rest of
    // the address is checked just for the part that tells the two pages apart.
    EXPECT_EQ(calls[1].rfind(told + "http", 0), 0u) << calls[1];
    EXPECT_NE(calls[1].find("/deliveryreg"), std::string::npos) << calls[1];
    EXPECT_EQ(calls[2].rfind(told + "http", 0), 0u) << calls[2];
    EXPECT_NE(calls[2].find("bill/"), std::string::npos) << calls[2];
}

} // namespace
