// VesmarControl as the host starts it: the stand-in host loads the library,
// which launches the built control application; the control application logs
// on to the stand-in server with its logon file and writes what its windows
// would show to standard error.
#include "tests/support/DevServer.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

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

// Whether the process ends within the time given. A control application that
// has written its exit line may still be running its exit-time work (the leak
// check of a sanitizer build takes a while on a loaded machine).
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return errno == ESRCH;
    pollfd entry{handle, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    ::close(handle);
    return ready > 0;
}

class ControlByHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new vsm::test::DevServer;
        s_server->Command(
            R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_server && s_server->IsRunning());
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
                                   std::to_string(s_server->Port()) + "\n");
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
    static inline vsm::test::DevServer* s_server = nullptr;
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

} // namespace
