// VesmarControl as the host starts it: the stand-in host loads the library,
// which launches the built control application; the control application logs
// on to the stand-in server with its logon file and writes what its windows
// would show to standard error.
#include "tests/support/Eventually.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/StandInSuite.h"
#include "tests/support/TempFolder.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vsm::test::EndsWithin;
using vsm::test::ProgramProcess;
using vsm::test::readFile;
using vsm::test::WaitForText;
using vsm::test::writeFile;

// The process of the control application this test's host started.
pid_t FindControl(const std::string& home) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string first;
        std::getline(cmdline, first, '\0');
        if (first != "VesmarControl")
            continue;
        std::ifstream environ(entry.path() / "environ");
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == "VESMAR_HOME=" + home)
                return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

class ControlByHost : public vsm::test::StandInSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StandInSuite::SetUp());
        ::mkdir(Runtime().c_str(), 0700);
    }
    // A control application a failed test left running would keep the test's
    // output open.
    void TearDown() override {
        const pid_t left = FindControl(m_home.path());
        if (left && !EndsWithin(left, std::chrono::seconds(10))) {
            ADD_FAILURE() << "the control application still runs";
            ::kill(left, SIGKILL);
        }
    }

    std::string Runtime() const { return m_home.file("run"); }

    // A logon file for ann with the password and the file mode given.
    void WriteLogonFile(const std::string& password, mode_t mode) {
        writeFile(LogonFile(), "user=Ann\npassword=" + password + "\nserver=127.0.0.1\nport=" +
                                   std::to_string(SharedStand().Port()) + "\n");
        ASSERT_EQ(::chmod(LogonFile().c_str(), mode), 0);
    }
    std::string LogonFile() const { return m_home.file("logon"); }

    // The host, with the control application's standard error in "control".
    // The control application shows its windows (offscreen) unless headless.
    std::unique_ptr<ProgramProcess> StartHost(bool headless = true) {
        auto host = std::make_unique<ProgramProcess>(
            VSM_HOST_PATH, std::vector<std::string>{"vesmar-host", "-", m_folder.file("host")},
            std::map<std::string, std::string>{{"VESMAR_HOME", m_home.path()},
                                               {"XDG_RUNTIME_DIR", Runtime()},
                                               {"VESMAR_LOGON_FILE", LogonFile()},
                                               {"QT_QPA_PLATFORM", "offscreen"},
                                               {"VESMAR_HEADLESS", headless ? "1" : "0"}},
            m_folder.file("control"));
        host->WriteLine("create 4 2.0");
        host->WriteLine("chooser " + vsm::tools::PercentEncode(VSM_CONTROL_PATH));
        host->WriteLine("launch");
        return host;
    }

    // The host serves the library's window only while its loop runs: it pumps
    // until the file holds the text.
    bool PumpUntil(ProgramProcess& host, const std::string& file, const std::string& text) {
        for (int round = 0; round < 100; ++round) {
            host.WriteLine("pump 100");
            if (WaitForText(m_folder.file(file), text, std::chrono::milliseconds(100)))
                return true;
        }
        return false;
    }

    std::string Control() const { return readFile(m_folder.file("control")); }
    std::string Host() const { return readFile(m_folder.file("host")); }

    // Deleting the services closes the control application, which ends.
    void CloseByDelete(ProgramProcess& host) {
        host.WriteLine("delete");
        EXPECT_TRUE(PumpUntil(host, "control", "VesmarControl")) << Control();
        EXPECT_TRUE(PumpUntil(host, "control", ": exit: 0\n")) << Control();
        host.WriteLine("quit");
        EXPECT_EQ(host.Wait(), 0);
        EXPECT_EQ(Control().find("threads still run"), std::string::npos) << Control();
    }

    vsm::test::TempFolder m_home;
    vsm::test::TempFolder m_folder;
};

TEST_F(ControlByHost, AWrongPasswordIsShownAndTheHostHearsNoLogon) {
    WriteLogonFile("wrong", 0600);
    const auto started = StartHost();
    ProgramProcess& host = *started;
    ASSERT_TRUE(PumpUntil(host, "control", "Invalid username or password.")) << Control();
    host.WriteLine("pump 300");
    EXPECT_EQ(Host().find("OnLoggedOn"), std::string::npos) << Host();
    EXPECT_NE(Control().find("VesmarControl ann: "), std::string::npos) << Control();
    EXPECT_EQ(Control().find("wrong"), std::string::npos) << "the password is never shown";
    CloseByDelete(host);
}

TEST_F(ControlByHost, ALogonFileOthersMayReadLogsNothingOn) {
    WriteLogonFile("secret", 0644);
    const auto started = StartHost();
    ProgramProcess& host = *started;
    ASSERT_TRUE(PumpUntil(host, "control", "not logging on")) << Control();
    host.WriteLine("pump 500");
    EXPECT_NE(Control().find("may be used by other users"), std::string::npos) << Control();
    EXPECT_EQ(Control().find("Connecting"), std::string::npos) << Control();
    EXPECT_EQ(Host().find("OnLoggedOn"), std::string::npos) << Host();
    CloseByDelete(host);
}

TEST_F(ControlByHost, SigtermLogsOffAndExitsWithEveryThreadJoined) {
    WriteLogonFile("secret", 0600);
    const auto started = StartHost();
    ProgramProcess& host = *started;
    ASSERT_TRUE(PumpUntil(host, "host", "OnLoggedOn")) << Host() << Control();
    const pid_t control = FindControl(m_home.path());
    ASSERT_GT(control, 0);
    ASSERT_EQ(::kill(control, SIGTERM), 0);
    // The shutdown tells the host the user is gone.
    EXPECT_TRUE(PumpUntil(host, "host", "OnLoggedOff")) << Host();
    EXPECT_TRUE(PumpUntil(host, "control", ": exit: 0\n")) << Control();
    EXPECT_EQ(Control().find("threads still run"), std::string::npos) << Control();
    host.WriteLine("delete");
    host.WriteLine("quit");
    EXPECT_EQ(host.Wait(), 0);
}

// A host may stop running its loop once it deleted its services; the control
// application, in a session with a logged-on user, must still close without
// waiting for the host to take its log-off.
TEST_F(ControlByHost, InASessionItClosesOnDeleteWhileTheHostNoLongerPumps) {
    WriteLogonFile("secret", 0600);
    const auto started = StartHost();
    ProgramProcess& host = *started;
    ASSERT_TRUE(PumpUntil(host, "host", "OnLoggedOn")) << Host() << Control();
    host.WriteLine("create-session Take%201 44100 16");
    ASSERT_TRUE(PumpUntil(host, "host", "OnSessionLoaded ")) << Host() << Control();
    host.WriteLine("delete");
    EXPECT_TRUE(WaitForText(m_folder.file("control"), ": exit: 0\n", std::chrono::seconds(5)))
        << Control();
    EXPECT_EQ(Control().find("threads still run"), std::string::npos) << Control();
    host.WriteLine("quit");
    EXPECT_EQ(host.Wait(), 0);
}

// A host that dies without a word (killed, crashed) leaves no control
// application behind: it notices the host's process end, logs off and exits.
class ControlOfAKilledHost : public ControlByHost, public ::testing::WithParamInterface<bool> {};

TEST_P(ControlOfAKilledHost, LogsOffAndExits) {
    WriteLogonFile("secret", 0600);
    const auto started = StartHost(GetParam());
    ProgramProcess& host = *started;
    ASSERT_TRUE(PumpUntil(host, "host", "OnLoggedOn")) << Host() << Control();
    const pid_t control = FindControl(m_home.path());
    ASSERT_GT(control, 0);
    ASSERT_EQ(::kill(host.pid(), SIGKILL), 0);
    EXPECT_EQ(host.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(EndsWithin(control, std::chrono::seconds(10))) << Control();
    EXPECT_NE(Control().find("the host's process ended"), std::string::npos) << Control();
    EXPECT_NE(Control().find(": exit: 0\n"), std::string::npos) << Control();
    EXPECT_EQ(Control().find("threads still run"), std::string::npos) << Control();
}

INSTANTIATE_TEST_SUITE_P(Shells, ControlOfAKilledHost, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Headless" : "Windowed";
                         });

// The windowed program waiting at its Connect page (its logon file may not
// be used) still ends at once on a termination signal or the host's end.
class WindowedAtItsConnectPage : public ControlByHost,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(WindowedAtItsConnectPage, EndsOnSigtermAndOnTheHostsEnd) {
    const bool killHost = GetParam();
    WriteLogonFile("secret", 0644);
    const auto started = StartHost(false);
    ProgramProcess& host = *started;
    ASSERT_TRUE(PumpUntil(host, "control", "not logging on")) << Control();
    host.WriteLine("pump 300");
    const pid_t control = FindControl(m_home.path());
    ASSERT_GT(control, 0);
    if (killHost) {
        ASSERT_EQ(::kill(host.pid(), SIGKILL), 0);
        EXPECT_EQ(host.Wait(), 128 + SIGKILL);
    } else {
        ASSERT_EQ(::kill(control, SIGTERM), 0);
    }
    EXPECT_TRUE(EndsWithin(control, std::chrono::seconds(10))) << Control();
    EXPECT_EQ(Control().find("threads still run"), std::string::npos) << Control();
    if (!killHost) {
        EXPECT_NE(Control().find(": exit: 0\n"), std::string::npos)
            << "asked to end, it ends in order: " << Control();
        host.WriteLine("quit");
        EXPECT_EQ(host.Wait(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowedAtItsConnectPage, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "HostKilled" : "Sigterm";
                         });

// The windowed program, offscreen: it logs on from the logon file, shows
// its main window, and the host's DeleteVsmServices closes it.
TEST_F(ControlByHost, WindowedLogsOnFromTheLogonFileAndClosesOnDelete) {
    WriteLogonFile("secret", 0600);
    const auto started = StartHost(false);
    ProgramProcess& host = *started;
    ASSERT_TRUE(PumpUntil(host, "host", "OnLoggedOn")) << Host() << Control();
    EXPECT_TRUE(PumpUntil(host, "control", "logon: done")) << Control();
    CloseByDelete(host);
}

// A logged-on user in a session of their own with a small project (an
// arrangement with a track) that the host builds and posts through the real
// control application and the stand-in server.
class ControlInASession : public ControlByHost {
protected:
    void SetUp() override {
        ControlByHost::SetUp();
        WriteLogonFile("secret", 0600);
        m_host = StartHost();
        Send("notify-window");
        ASSERT_TRUE(PumpUntil(*m_host, "host", "OnLoggedOn")) << Host() << Control();
        const size_t mark = Send("create-session Take%201 44100 16");
        ASSERT_TRUE(PumpUntilAfter(mark, "OnSessionLoaded ")) << Host() << Control();
        m_session = Word(LineAfter(mark, "OnSessionLoaded "), 1);
        m_projectFolder = m_home.file("Demo");
        std::filesystem::create_directory(m_projectFolder);
        Send("enable-post-receive");
        m_project = Made("project p", "project p ", 2);
        Send("set p name Demo");
        Send("set p folder " + vsm::tools::PercentEncode(m_projectFolder));
        m_arrangement = Made("new arrangement a p", "new arrangement a ", 3);
        m_track = Made("new track t a", "new track t ", 3);
        Send("set t name Drums");
    }
    void TearDown() override {
        if (m_host) {
            if (!m_deleted)
                CloseByDelete(*m_host);
            m_host.reset();
        }
        ControlByHost::TearDown();
    }

    // Writes the script line; the length of the host's record before it.
    size_t Send(const std::string& line) {
        // The host writes its record once it starts.
        const size_t mark = std::filesystem::exists(m_folder.file("host")) ? Host().size() : 0;
        m_host->WriteLine(line);
        return mark;
    }
    // Runs the host's loop until its record holds the text after the mark.
    bool PumpUntilAfter(size_t mark, const std::string& text) {
        for (int round = 0; round < 300; ++round) {
            m_host->WriteLine("pump 100");
            if (vsm::test::Eventually([&] { return Host().find(text, mark) != std::string::npos; },
                                      100))
                return true;
        }
        return false;
    }
    // The first whole line after the mark that starts with the text.
    std::string LineAfter(size_t mark, const std::string& text) {
        std::istringstream lines(Host().substr(mark));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(text, 0) == 0)
                return line;
        return {};
    }
    static std::string Word(const std::string& line, size_t number) {
        std::istringstream words(line);
        std::string word;
        for (size_t at = 0; at <= number && words >> word; ++at) {
        }
        return word;
    }
    // Runs the command and answers the id word of the line it writes.
    std::string Made(const std::string& command, const std::string& line, size_t word) {
        const size_t mark = Send(command);
        Send("echo made");
        EXPECT_TRUE(PumpUntilAfter(mark, "echo made")) << Host();
        return Word(LineAfter(mark, line), word);
    }
    // Posts and waits for the post's end: its result text.
    std::string PostAndWait() {
        const size_t mark = Send("post");
        EXPECT_TRUE(PumpUntilAfter(mark, "OnPostComplete ")) << Host() << Control();
        return Word(LineAfter(mark, "OnPostComplete "), 1);
    }

    // The session's objects as the stand-in stores them.
    std::string Store() {
        return SharedStand().Control(R"({"cmd": "session_store", "session_id": )" + m_session +
                                     "}");
    }
    // An object id as the stand-in writes it: lowercase hex without braces.
    static std::string Hex(const std::string& braced) {
        std::string hex;
        for (char c : braced)
            if (std::isxdigit(static_cast<unsigned char>(c)))
                hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return hex;
    }
    bool Stored(const std::string& id) {
        return Store().find("\"id\": \"" + Hex(id) + "\"") != std::string::npos;
    }

    std::unique_ptr<ProgramProcess> m_host;
    bool m_deleted = false;
    std::string m_session;
    std::string m_projectFolder;
    std::string m_project;
    std::string m_arrangement;
    std::string m_track;
};

// A second post while the first still uploads is refused, and loses nothing:
// the server holds every object the first post created, and the next post
// carries what changed meanwhile.
TEST_F(ControlInASession, ASecondPostWhileTheFirstRunsLosesNothing) {
    const size_t mark = Send("post");
    Send("set t name Drums%202");
    Send("post");
    ASSERT_TRUE(PumpUntilAfter(mark, "OnPostComplete ")) << Host() << Control();
    EXPECT_NE(Host().find("throw CVsmNonFatalException 0x88040102", mark), std::string::npos)
        << Host();
    EXPECT_EQ(Word(LineAfter(mark, "OnPostComplete "), 1), "0x00000000") << Host() << Control();
    for (const std::string& id : {m_project, m_arrangement, m_track})
        EXPECT_TRUE(Stored(id)) << id << " " << Store();

    const std::string before = Store();
    EXPECT_EQ(PostAndWait(), "0x00000000") << Host() << Control();
    EXPECT_NE(Store(), before) << "the rename went with the next post";
    EXPECT_TRUE(Stored(m_track)) << Store();
}

// A post's transaction tells the status display what it does: the talk with
// the server, then the server's commit; once it ends the session's title is
// back.
TEST_F(ControlInASession, APostShowsItsStepsInTheStatus) {
    const size_t mark = Control().size();
    ASSERT_EQ(PostAndWait(), "0x00000000") << Host() << Control();
    const std::string talking = "status: Communicating With Server... (busy)\n";
    const std::string committing = "status: Server Committing Changes... (busy)\n";
    const std::string title = "status: Projects:  Take 1\n";
    EXPECT_TRUE(vsm::test::Eventually([&] {
        const std::string shown = Control();
        const size_t talk = shown.find(talking, mark);
        const size_t committed = talk == std::string::npos ? talk : shown.find(committing, talk);
        return committed != std::string::npos && shown.find(title, committed) != std::string::npos;
    })) << Control();
}

// A track removed while its creation is posted: the next post carries its
// deletion, and the server holds it no more.
TEST_F(ControlInASession, ARemovalDuringAPostGoesWithTheNextPost) {
    const size_t mark = Send("post");
    Send("remove t");
    ASSERT_TRUE(PumpUntilAfter(mark, "OnPostComplete ")) << Host() << Control();
    EXPECT_EQ(Word(LineAfter(mark, "OnPostComplete "), 1), "0x00000000") << Host() << Control();
    EXPECT_TRUE(Stored(m_track)) << Store();
    EXPECT_EQ(PostAndWait(), "0x00000000") << Host() << Control();
    EXPECT_FALSE(Stored(m_track)) << Store();
    EXPECT_TRUE(Stored(m_arrangement)) << Store();
}

// A host that shuts down when its project goes: it deletes the services
// inside OnDeleteProject (here when the user moves to a new session). The
// control application closes, and the host runs on.
TEST_F(ControlInASession, AHostMayDeleteTheServicesInOnDeleteProject) {
    ASSERT_EQ(PostAndWait(), "0x00000000") << Host() << Control();
    Send("hook OnDeleteProject delete");
    const size_t mark = Send("create-session Take%202 44100 16");
    ASSERT_TRUE(PumpUntilAfter(mark, "deleted in OnDeleteProject")) << Host() << Control();
    m_deleted = true;
    EXPECT_TRUE(PumpUntil(*m_host, "control", ": exit: 0\n")) << Control();
    EXPECT_EQ(Control().find("threads still run"), std::string::npos) << Control();
    Send("pump 200");
    Send("echo alive");
    EXPECT_TRUE(vsm::test::Eventually([&] {
        return Host().find("echo alive", mark) != std::string::npos;
    })) << Host();
    m_host->WriteLine("quit");
    EXPECT_EQ(m_host->Wait(), 0);
}

// One second of 16-bit stereo sound as a WAVE file.
void WriteWave(const std::string& path) {
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kFrames = kRate;
    std::string data;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        for (double tone : {220.0, 330.0}) {
            const auto sample =
                static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * tone * frame / kRate));
            data += static_cast<char>(sample & 0xFF);
            data += static_cast<char>((sample >> 8) & 0xFF);
        }
    }
    const auto le = [](uint32_t value, int bytes) {
        std::string out;
        for (int at = 0; at < bytes; ++at)
            out += static_cast<char>((value >> (8 * at)) & 0xFF);
        return out;
    };
    const uint32_t size = static_cast<uint32_t>(data.size());
    writeFile(path, "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                        le(kRate, 4) + le(kRate * 4, 4) + le(4, 2) + le(16, 2) + "data" +
                        le(size, 4) + data);
}

// Compress, delete the local compressed media, compress again: the asset
// answers with the new rendering's media, which is there.
TEST_F(ControlInASession, CompressDeleteCompressAnswersWithTheNewMedia) {
    const std::string wave = m_projectFolder + "/riff.wav";
    WriteWave(wave);
    Made("new asset s p", "new asset s ", 3);
    Send("set s data-kind audio");
    Send("set s source " + vsm::tools::PercentEncode(wave));
    Made("media-format s 1 2 2 44100 16", "done media-format", 1);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        size_t mark = Send("compress s 2");
        ASSERT_TRUE(PumpUntilAfter(mark, "OnMediaCompress")) << Host() << Control();
        ASSERT_NE(LineAfter(mark, "OnMediaCompressed "), "") << Host() << Control();
        mark = Send("media s 2");
        Send("echo media");
        ASSERT_TRUE(PumpUntilAfter(mark, "echo media")) << Host();
        const std::string line = LineAfter(mark, "media s 2 1 ");
        ASSERT_NE(line, "") << "the compressed media is local: " << Host();
        const std::string path = vsm::tools::PercentDecode(Word(line, 5));
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_GT(std::stoll(Word(line, 4)), 0) << line;
        if (round == 1) {
            mark = Send("delete-media s 2 1");
            ASSERT_TRUE(PumpUntilAfter(mark, "deleted-media s 2 1")) << Host();
        }
    }
}

} // namespace
