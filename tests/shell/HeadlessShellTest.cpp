// The headless shell: one line per thing a window would show, and the answers
// of a user who closes everything. Without control services nothing is
// answered back.
#include "shell/HeadlessShell.h"

#include "platform/UniqueFd.h"
#include "shell/HeadlessOutput.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <ostream>
#include <string>

namespace {

using vsm::shell::HeadlessOutput;
using vsm::shell::HeadlessShell;

// Runs the shell against an output file, with a services callback that returns null, so each
// answer must come from the shell itself.
class Headless : public ::testing::Test {
protected:
    Headless()
        : m_file(::open(m_folder.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
          m_output(m_file.get()), m_shell(m_output, [] { return nullptr; }) {}

    // Returns all that was written since the test began. The tests compare it as a whole, so a
    // surplus line fails as surely as a wrong one.
    std::string Lines() const { return vsm::test::readFile(m_folder.file("out")); }

    // Folder, file, output and shell each rely on the one before, so this order has to stay:
    // members are built from top to bottom and destroyed in reverse.
    vsm::test::TempFolder m_folder;
    vsm::platform::UniqueFd m_file;
    HeadlessOutput m_output;
    HeadlessShell m_shell;
};

// `show` is a function rather than a text, so that a case can call any method of the shell and
// check its return value on the spot. `line` is the complete expected output, line end included,
// and "" where nothing may be shown.
struct ShownCase {
    const char* name;
    std::function<void(HeadlessShell&)> show;
    const char* line;
};

// Names the case in test listings.
void PrintTo(const ShownCase& entry, std::ostream* out) {
    *out << entry.name;
}

// Headless already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HeadlessLines : public Headless, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(HeadlessLines, ShowOneLineEach) {
    // Set before the call, as the name becomes part of the prefix of the lines that follow.
    m_output.SetUser("ann");
    GetParam().show(m_shell);
    EXPECT_EQ(Lines(), GetParam().line);
}

// Line ends at the end of a text are dropped, while those inside become one space per character:
// "hi\r\nthere\r\n" is shown as "hi  there", with two spaces for CR and LF. This way one call
// stays one line whatever the text holds.
INSTANTIATE_TEST_SUITE_P(
    Windows, HeadlessLines,
    ::testing::Values(
        ShownCase{"LogonProgress",
                  [](HeadlessShell& shell) { shell.SetLogonProgressText("Joining Session ..."); },
                  "VesmarControl ann: status: Joining Session ...\n"},
        ShownCase{"BusyStatus", [](HeadlessShell& shell) { shell.SetStatusText("Posting", true); },
                  "VesmarControl ann: status: Posting (busy)\n"},
        ShownCase{"EmptyStatusShowsNothing",
                  [](HeadlessShell& shell) { shell.SetStatusText("", false); }, ""},
        ShownCase{
            "LogonFailed",
            [](HeadlessShell& shell) { shell.ShowLogonFailed("Invalid username or password."); },
            "VesmarControl ann: logon failed: Invalid username or password.\n"},
        ShownCase{"ChatLineKeepsOneLine",
                  [](HeadlessShell& shell) { shell.AddChatText("bob: hi\r\nthere\r\n"); },
                  "VesmarControl ann: chat: bob: hi  there\n"},
        ShownCase{"ChatLineCannotSteerTheTerminal",
                  [](HeadlessShell& shell) {
                      // Escape, bell, delete and tab each turn into one space. "\x07\x1b"
                      // therefore leaves two spaces before "[2J", and the rest of the sequence
                      // stays as harmlessly visible text.
                      shell.AddChatText("bob: \x1b]0;title\x07\x1b[2Jhi\x7f\tthere\r\n");
                  },
                  "VesmarControl ann: chat: bob:  ]0;title  [2Jhi  there\n"},
        ShownCase{"ReorderingAndSplittingCharactersShowAsMarks",
                  [](HeadlessShell& shell) {
                      // Each of the three invisible characters is replaced by U+FFFD, the bytes EF
                      // BF BD. The literal is split before "1" because a hex escape takes in every
                      // hex digit that follows, so "\xA81" would be read as one oversized escape.
                      shell.SetSessionTitle(12, "Demo\xE2\x80\xAEtxt.exe",
                                            "Take\xE2\x80\xA8" "1\xE2\x80\x8B");
                  },
                  "VesmarControl ann: session: Demo\xEF\xBF\xBDtxt.exe:  "
                  "Take\xEF\xBF\xBD" "1\xEF\xBF\xBD\n"},
        ShownCase{"SessionTitle",
                  [](HeadlessShell& shell) { shell.SetSessionTitle(12, "Demo", "Take 1"); },
                  "VesmarControl ann: session: Demo:  Take 1\n"},
        ShownCase{"NoSession", [](HeadlessShell& shell) { shell.SetSessionTitle(0, "", ""); },
                  "VesmarControl ann: session: none\n"},
        ShownCase{"UrlIsPrinted",
                  [](HeadlessShell& shell) { shell.OpenUrl("https://127.0.0.1/update"); },
                  "VesmarControl ann: url: https://127.0.0.1/update\n"},
        ShownCase{"MessageBoxWithCaption",
                  [](HeadlessShell& shell) {
                      // The box offers Cancel as well, yet the answer is OK: the message is only
                      // printed and nobody is there to choose.
                      EXPECT_EQ(
                          shell.ShowMessageBox("Gone.", "Network Error", BoxButtons::OkCancel),
                          BOX_OK);
                  },
                  "VesmarControl ann: message: Network Error: Gone.\n"},
        ShownCase{"NoMirrorChosen",
                  [](HeadlessShell& shell) {
                      // False means that no configuration was chosen, so the caller gets the same
                      // answer as from a user who closes the dialog.
                      EXPECT_FALSE(shell.ChooseCacheMirrorConfig(3, "Demo", "Take 1"));
                  },
                  "VesmarControl ann: cache mirror: no configuration chosen\n"},
        ShownCase{"BrowserClosed",
                  [](HeadlessShell& shell) {
                      shell.OpenSessionBrowser(SessionBrowserRequest{0, {}, "Open", {}, {}});
                  },
                  "VesmarControl ann: session browser: closed \"Open\"\n"},
        ShownCase{"SessionKeyCancelled",
                  [](HeadlessShell& shell) { shell.AskSessionKey(false, "check value"); },
                  "VesmarControl ann: session key: answered CANCEL\n"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.name; });

TEST_F(Headless, AHostileUserNameCannotReorderItsLines) {
    // The user name stands at the front of the lines, so it gets the same replacement as the text;
    // otherwise it could change how the rest of the line reads.
    m_output.SetUser("eve\xE2\x80\xAE" "nna");
    m_shell.SetStatusText("Disconnected", false);
    EXPECT_EQ(Lines(), "VesmarControl eve\xEF\xBF\xBDnna: status: Disconnected\n");
}

TEST_F(Headless, BeforeALogonTheLinesNameNoUser) {
    m_shell.SetStatusText("Disconnected", false);
    EXPECT_EQ(Lines(), "VesmarControl: status: Disconnected\n");
}

TEST_F(Headless, AFailedReconnectionWaitsOnTheReplaceableTimer) {
    int seconds = -1;
    std::function<void()> reconnect;
    // Keeps the delay and the callback instead of waiting a minute. The lambda refers to locals of
    // this test, so it must not be called once the body has ended.
    m_shell.SetTimer([&](int delay, std::function<void()> call) {
        seconds = delay;
        reconnect = std::move(call);
    });
    m_shell.ShowReconnect(60);
    EXPECT_EQ(seconds, 60);
    // Stops the test here if no callback was handed over, since calling an empty std::function
    // throws.
    ASSERT_TRUE(reconnect);
    reconnect(); // without control services nothing reconnects, and nothing breaks
    EXPECT_EQ(Lines(), "VesmarControl: reconnect: in 60 s\n");
}

} // namespace
