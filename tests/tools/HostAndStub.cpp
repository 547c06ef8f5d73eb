/*
 * Drives two programs from a test and reads what they did from the files they write. Commands go
 * to the host's standard input, each followed by a numbered echo that shows it has run; lines for
 * the stub are appended to its script file. The waits poll those files and keep sending "pump 20",
 * since the host's loop runs only on request. m_mark cuts off older host output, while the stub's
 * record is searched whole. SetUp must have started the host before a command can be sent.
 */
#include "tests/tools/HostAndStub.h"

#include "platform/UniqueFd.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Eventually.h"
#include "tools/script/ScriptLine.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace vsm::test {

void HostAndStub::SetUp() {
    // A host that ended early must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    // The stub is copied into the folder that VESMAR_HOME names, and the same path goes to the
    // chooser command below.
    const std::string executable = m_home.file("VesmarControl");
    std::filesystem::copy_file(VSM_CONTROL_STUB_PATH, executable);
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    // The file must exist before the first Stub call, which opens it without creating it.
    writeFile(m_folder.file("stub-script"), "");
    m_host = std::make_unique<ProgramProcess>(
        VSM_HOST_PATH, std::vector<std::string>{"vesmar-host", "-", m_folder.file("host")},
        std::map<std::string, std::string>{
            {"VESMAR_HOME", m_home.path()},
            {"VESMAR_CONTROL_STUB_RECORD", m_folder.file("stub")},
            {"VESMAR_CONTROL_STUB_SCRIPT", m_folder.file("stub-script")},
            {"VESMAR_CONTROL_STUB_FOLLOW", "1"},
            {"VESMAR_CONTROL_STUB_TIMEOUT", "20000"}});
    Host("create 4");
    Host("chooser " + vsm::tools::PercentEncode(executable));
    Host("launch");
    // A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
    ASSERT_TRUE(HostShows("launched")) << HostOutput();
    ASSERT_TRUE(StubShows("ready")) << StubRecord();
}

void HostAndStub::TearDown() {
    // Null when SetUp ended before the host was started.
    if (!m_host)
        return;
    Host("delete");
    // Set before the next wait, so that StubShows stops pumping.
    m_deleted = true;
    EXPECT_TRUE(StubShows("exit 0")) << StubRecord();
    // Written directly rather than through Host, because a host that quits would not answer the
    // echo.
    m_host->WriteLine("quit");
    EXPECT_EQ(m_host->Wait(), 0) << HostOutput();
}

void HostAndStub::Host(const std::string& line) {
    m_host->WriteLine(line);
    // Each line has run before the next: the host's loop runs only when the
    // test says so.
    const std::string echo = "echo " + std::to_string(++m_echoes);
    // The counter makes each echo unique, and the newline in the search keeps "echo 1" from
    // matching "echo 12".
    m_host->WriteLine(echo);
    WaitForText(m_folder.file("host"), echo + "\n");
}

void HostAndStub::Stub(const std::string& line) {
    const vsm::platform::UniqueFd script(
        ::open(m_folder.file("stub-script").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(script.valid());
    const std::string text = line + "\n";
    // The line goes out in a single write, and a short write fails the test.
    ASSERT_EQ(::write(script.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool HostAndStub::HostShows(const std::string& text, int milliseconds) {
    return Eventually([&] { return HostLinesHold(text); }, milliseconds,
                      [this] { Host("pump 20"); });
}

// The text must lie within one line, and echo lines are not searched.
bool HostAndStub::HostLinesHold(const std::string& text) const {
    for (const std::string& line : HostLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

bool HostAndStub::StubShows(const std::string& text, int milliseconds) {
    const auto shown = [&] { return StubRecord().find(text) != std::string::npos; };
    // A host that is gone has nothing left to pump.
    if (m_deleted)
        return Eventually(shown, milliseconds);
    return Eventually(shown, milliseconds, [this] { Host("pump 20"); });
}

// Marks first, so an older answer cannot match, and leaves the mark there. The result is empty
// when time runs out or when the text appears only in the middle of a line.
std::string HostAndStub::HostAnswer(const std::string& line, const std::string& answer) {
    Mark();
    Host(line);
    if (!HostShows(answer))
        return std::string();
    for (const std::string& output : HostLines())
        if (output.rfind(answer, 0) == 0)
            return output;
    return std::string();
}

void HostAndStub::Mark() {
    m_mark = HostOutput().size();
}

std::vector<std::string> HostAndStub::HostLines() const {
    std::vector<std::string> lines;
    // The mark is a byte offset. The min keeps substr from throwing when the output is shorter
    // than the mark, and gives no lines instead.
    std::istringstream in(HostOutput().substr(std::min(m_mark, HostOutput().size())));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("echo ", 0) != 0)
            lines.push_back(line);
    return lines;
}

std::string HostAndStub::HostOutput() const {
    std::error_code missing;
    // Before the host has written its file the output counts as empty; the error_code overload
    // reports trouble without throwing.
    if (!std::filesystem::exists(m_folder.file("host"), missing))
        return std::string();
    return readFile(m_folder.file("host"));
}

std::string HostAndStub::StubRecord() const {
    std::error_code missing;
    if (!std::filesystem::exists(m_folder.file("stub"), missing))
        return std::string();
    return readFile(m_folder.file("stub"));
}

void HostAndStub::LogOnAndEnterStudio(bool notificationWindow) {
    // Keeps an earlier OnLoggedOn from satisfying the first wait. The Mark at the end then hides
    // the log-on's own lines from the test.
    Mark();
    Stub("send 401 name=ann user=7");
    ASSERT_TRUE(HostShows("OnLoggedOn")) << HostOutput();
    Stub("send 415 session-id=12 session-name=Take%201 project-id=3 rate=44100 depth=16 "
         "permission=3");
    ASSERT_TRUE(HostShows("OnSessionLoaded 12")) << HostOutput();
    if (notificationWindow)
        Host("notify-window");
    Host("enable-post-receive");
    ASSERT_TRUE(HostShows("done enable-post-receive")) << HostOutput();
    ASSERT_TRUE(StubShows("recv 1 107 ")) << StubRecord();
    Mark();
}

std::string HostAndStub::Word(const std::string& line, size_t index) {
    const std::vector<std::string> words = vsm::tools::SplitWords(line);
    return index < words.size() ? words[index] : std::string();
}

std::string HostAndStub::SmallWave() const {
    namespace audio = vsm::test::audio;
    const std::string wave = m_folder.file("riff.wav");
    // Ten mono 16-bit samples take 20 bytes; with 12 for the RIFF header, 24 for the format chunk
    // and 8 for the data chunk's header, that makes 64.
    writeFile(wave, audio::Riff({{"fmt ", audio::WaveFmt(1, 1, 44100, 16)},
                                 {"data", audio::Pcm(10, 1, 16)}}));
    return wave;
}

std::string HostAndStub::ProjectFolder() const {
    const std::string folder = m_folder.file("project");
    // An existing folder is no error, so a second call returns the same path.
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace vsm::test
