// A delivery received through the Connect dialog's key page, end to end: a
// folder is first sent without windows through the stand-in server, then a
// second start of the program in this process opens a ticket without a key,
// the user pastes a key into the "Receive Delivery" page and chooses the
// folder to receive into with the folder browser. Everything else is
// answered as the program without windows answers it.
#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/IDeliveryUi.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"
#include "shell/HeadlessFrontEnd.h"
#include "shell/HeadlessOutput.h"
#include "shell/StartUp.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/DeliveryLogonPages.h"
#include "tests/delivery/windows/DeliveryFrontEndHarness.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace pui = vsm::platform::ui;

// The program without windows, but for the Connect dialog's delivery pages
// and the folder question, which goes to the user-interface service.
class KeyPageUi final : public vsm::test::ForwardingDeliveryUi {
public:
    using ForwardingDeliveryUi::ForwardingDeliveryUi;

    // Only page 3 opens as a real dialog here; any other page number goes on to the answers of the
    // program without windows. A second request for page 3 destroys the former dialog, since
    // m_dialog owns it.
    void ShowLoginDialog(int32_t page) override {
        if (page != 3) {
            m_others.ShowLoginDialog(page);
            return;
        }
        vsm::shell::CVCLoginDialog::Hooks hooks;
        // The dialog is handed a function, not a pointer, so the instance is looked up when the
        // dialog asks for it.
        hooks.gluey = []() -> IVsmGluey* { return CDeliveryGluey::GetInstance(); };
        m_dialog = std::make_unique<vsm::shell::CVCLoginDialog>(std::move(hooks));
        vsm::shell::UseDeliveryPages(*m_dialog);
        m_dialog->SelectPage(page);
        // show() returns at once, unlike a modal exec(), so the test's steps can fill in the page
        // while events are pumped.
        m_dialog->show();
    }
    // Null until page 3 has been asked for, which is what the test polls. The dialog stays owned
    // by this object.
    vsm::shell::CVCLoginDialog* Dialog() const { return m_dialog.get(); }

    std::optional<std::string> ChooseFolder(const std::string& t) override {
        return pui::uiService().ChooseFolder(t, std::string());
    }

private:
    std::unique_ptr<vsm::shell::CVCLoginDialog> m_dialog;
};

using KeyPageFrontEnd = vsm::test::HeadlessFrontEndWith<KeyPageUi>;
using vsm::test::PumpUntil;

// The stream iterators keep blanks and line ends. A file that cannot be opened reads as an empty
// string, not as an error.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Differences between two trees, as paths and what differs; empty when equal.
std::vector<std::string> TreesDiffer(const fs::path& left, const fs::path& right) {
    std::vector<std::string> differences;
    // Maps each entry's path relative to the root to whether it is a folder, so trees in different
    // places compare: "/x/Song/a.wav" under "/x/Song" is listed as "a.wav".
    const auto listing = [](const fs::path& root) {
        std::map<std::string, bool> entries;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            entries[fs::relative(entry.path(), root).string()] = entry.is_directory();
        return entries;
    };
    const auto a = listing(left);
    const auto b = listing(right);
    // Unequal maps mean a name on one side only, or a name that is a folder on one side and a file
    // on the other.
    if (a != b)
        differences.push_back("the two trees hold different entries");
    for (const auto& [name, isFolder] : a) {
        // Folders have no content to compare, and a name absent on the right was already reported
        // above, so both are passed over.
        if (!isFolder && b.count(name) && ReadAll(left / name) != ReadAll(right / name))
            differences.push_back(name + " differs");
    }
    return differences;
}

// Runs one start of the program with the given line until done() holds or
// the time runs out; what it printed is returned.
template <typename Steps>
std::string RunProgram(const std::string& outPath, const std::vector<std::string>& arguments,
                       Steps steps) {
    // O_TRUNC empties what an earlier run left. The descriptor stays owned by out, which is
    // declared before output and so is closed after output is gone.
    vsm::platform::UniqueFd out(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    vsm::shell::HeadlessOutput output(out.get());
    const CCommandLineInfoEx line = CCommandLineInfoEx::Parse(arguments);
    // Borrowed: the factory below gives the front end to the app and keeps only this pointer,
    // which is valid until app.reset().
    KeyPageFrontEnd* front = nullptr;
    auto app = std::make_unique<vsm::shell::CVesmarControlApp>(line, [&] {
        auto made = std::make_unique<KeyPageFrontEnd>(output, line);
        front = made.get();
        return made;
    });
    const bool started = app->InitInstance();
    EXPECT_TRUE(started);
    // The waiting is up to steps: it gets the front end and a function that reads the output file
    // afresh at each call, so it can poll for a line while the program runs.
    if (started && front)
        steps(*front, [&] { return ReadAll(outPath); });
    // The app goes before the last read, so that anything printed while it shuts down is in the
    // returned text.
    app.reset();
    return ReadAll(outPath);
}

TEST(KeyPageReceive, APastedKeyReceivesIntoTheBrowsedFolderWhatWasSent) {
    vsm::test::DevServer server;
    if (!server.IsRunning())
        GTEST_SKIP() << "the stand-in server cannot start";
    ASSERT_TRUE(server.Command(
        R"({"cmd": "add_account", "name": "ann", "password": "annpw", "user_id": 7})"));

    vsm::test::TempFolder work;
    const std::string song = vsm::test::MakeSongAndLogon(work, server.Port());
    // Two addresses, so the summary must hold two keys, one for each receiving run below.
    std::ofstream(work.file("recipients")) << "amy@example.org, bob@example.org\n";
    fs::create_directory(work.file("summaries"));
    // Points the program's state at the temporary folder, away from the state of whoever runs the
    // test.
    setenv("XDG_STATE_HOME", work.file("state").c_str(), 1);

    // Set for the sending run alone; the receiving runs below start without it.
    setenv("VESMAR_LOGON_FILE", work.file("logon").c_str(), 1);
    const std::string sent =
        RunProgram(work.file("send-out"),
                   {"VesmarControl", "-deliverySource", song, "-deliveryRecipients",
                    work.file("recipients"), "-summaryFolder", work.file("summaries")},
                   [](KeyPageFrontEnd&, auto output) {
                       EXPECT_TRUE(PumpUntil([&] {
                           return output().find("Delivery sent successfully.") != std::string::npos;
                       }));
                   });
    unsetenv("VESMAR_LOGON_FILE");
    // Stops here when nothing was sent, as there would be no summary to take keys from.
    ASSERT_NE(sent.find("Delivery sent successfully."), std::string::npos) << sent;

    std::vector<std::string> keys;
    for (const auto& entry : fs::directory_iterator(work.file("summaries"))) {
        const std::string summary = ReadAll(entry.path());
        // Capture 1 is the key alone: a line "Key:   abc" yields "abc".
        const std::regex keyLine(R"(Key:\s+(\S+))");
        for (std::sregex_iterator it(summary.begin(), summary.end(), keyLine), end; it != end; ++it)
            keys.push_back((*it)[1]);
    }
    // The rows below index keys[0] and keys[1], so any other count must end the test.
    ASSERT_EQ(keys.size(), 2u);

    // Each recipient's key once, the second pasted in upper case.
    const struct {
        // Only labels the row and names its files; nothing ties a key to the address.
        std::string who;
        std::string pasted;
    } rows[] = {
        {"amy", "Your delivery key: " + keys[0]},
        {"bob", QString::fromStdString(keys[1]).toUpper().toStdString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.who);
        const std::string ticket = work.file(row.who + ".vxn");
        // The ticket's text holds no key, so the program has to ask for one.
        std::ofstream(ticket) << "no key in here\n";
        const std::string into = work.file("received-" + row.who);
        fs::create_directory(into);

        // Set inside the browser's handler, so it shows afterwards that the folder question was
        // really asked.
        bool browsed = false;
        const std::string out = RunProgram(
            work.file(row.who + "-out"), {"VesmarControl", ticket},
            [&](KeyPageFrontEnd& front, auto output) {
                ASSERT_TRUE(PumpUntil([&] { return front.DeliveryAnswers().Dialog() != nullptr; }))
                    << "a ticket without a key opens the key page";
                QWidget* page = front.DeliveryAnswers().Dialog()->ActivePage();
                auto* key = pui::findControl<QLineEdit>(page, 1156);
                auto* receive = pui::findControl<QPushButton>(page, 1);
                ASSERT_NE(key, nullptr);
                ASSERT_NE(receive, nullptr);
                key->setFocus();
                key->setText(QString::fromStdString(row.pasted));
                ASSERT_TRUE(receive->isEnabled());
                // Set up before the click, because a modal browser holds up the code that opened
                // it until it is closed. A failed ASSERT in here leaves only this lambda, not the
                // test.
                vsm::test::WhenModal([&](QWidget& window) {
                    auto* browser = qobject_cast<QFileDialog*>(&window);
                    ASSERT_NE(browser, nullptr);
                    EXPECT_EQ(browser->windowTitle(), "Please select a folder for this delivery");
                    browser->setDirectory(QString::fromStdString(into));
                    browsed = true;
                    // QFileDialog declares accept() protected, but it is public in QDialog, and
                    // the virtual call still runs the browser's own version.
                    static_cast<QDialog*>(browser)->accept();
                });
                receive->click();
                EXPECT_TRUE(PumpUntil([&] {
                    return output().find("Delivery received successfully.") != std::string::npos;
                }));
            });
        EXPECT_TRUE(browsed);
        EXPECT_NE(out.find("Delivery received successfully."), std::string::npos) << out;
        // Fatal, because listing a folder that does not exist would throw in TreesDiffer.
        ASSERT_TRUE(fs::is_directory(into + "/Song")) << out;
        EXPECT_EQ(TreesDiffer(song, into + "/Song"), std::vector<std::string>{});
    }
    // The environment belongs to the whole process, so later tests must not find this run's
    // temporary folder in it.
    unsetenv("XDG_STATE_HOME");
}

} // namespace
