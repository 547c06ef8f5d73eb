// One windowed VesmarControl per user, as real processes offscreen: a second
// start hands its host over to the running copy and ends, the copy then ends
// with the process of the host it now belongs to, and of two starts at once
// only one runs.
#include "channel/VsmMsgCodes.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vsm::test::ChildProcess;
using vsm::test::EndsWithin;
using vsm::test::ProgramProcess;
using vsm::test::readFile;
using vsm::test::WaitForText;

// A host's messenger window in a process of its own, in the runtime folder
// given: its handle goes to a file, and each control application that
// announces itself to it adds a line to another.
VSM_TEST_CHILD(hostWindow) {
    setenv("XDG_RUNTIME_DIR", args.at(0).c_str(), 1);
    const std::string record = args.at(2);
    const auto window = vsm::platform::createWindow(
        "test host", [record](vsm::platform::WindowHandle, uint32_t message,
                              vsm::platform::WParam wParam, vsm::platform::LParam) {
            if (message == WM_VSM_REGISTER_WND && wParam != 0) {
                const int file = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                const std::string line = "registered " + std::to_string(wParam) + "\n";
                (void)!::write(file, line.data(), line.size());
                ::close(file);
            }
            return vsm::platform::MessageResult(0);
        });
    if (window == 0)
        return 2;
    const std::string handleFile = args.at(1);
    vsm::test::writeFile(handleFile + ".part", std::to_string(window) + "\n");
    std::rename((handleFile + ".part").c_str(), handleFile.c_str());
    vsm::platform::Message message;
    while (vsm::platform::getMessage(message))
        vsm::platform::dispatchMessage(message);
    return 0;
}

// The exit status of a start that is to end by itself; one still running
// after the time given is killed (128 + SIGKILL) rather than waited for.
int EndOf(ProgramProcess& process, std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (!EndsWithin(process.pid(), limit))
        ::kill(process.pid(), SIGKILL);
    return process.Wait();
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::mkdir(Runtime().c_str(), 0700), 0); }

    std::string Runtime() const { return m_home.file("run"); }

    struct Host {
        std::unique_ptr<ChildProcess> process;
        std::string window;
        std::string record;
    };
    Host StartHost(const std::string& name) {
        Host host;
        host.record = m_folder.file(name + ".record");
        const std::string handleFile = m_folder.file(name + ".window");
        host.process = std::make_unique<ChildProcess>(
            ChildProcess::start("hostWindow", {Runtime(), handleFile, host.record}));
        EXPECT_TRUE(WaitForText(handleFile, "\n", std::chrono::seconds(30)));
        host.window = readFile(handleFile);
        host.window.pop_back();
        return host;
    }

    // The windowed program, offscreen, its standard error in the file named.
    std::unique_ptr<ProgramProcess> StartControl(const std::vector<std::string>& words,
                                                 const std::string& name) {
        std::vector<std::string> arguments{"VesmarControl"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return std::make_unique<ProgramProcess>(
            VSM_CONTROL_PATH, arguments,
            std::map<std::string, std::string>{{"VESMAR_HOME", m_home.path()},
                                               {"XDG_RUNTIME_DIR", Runtime()},
                                               {"VESMAR_LOGON_FILE", ""},
                                               {"QT_QPA_PLATFORM", "offscreen"},
                                               {"VESMAR_HEADLESS", "0"}},
            m_folder.file(name));
    }
    std::string Lines(const std::string& name) const { return readFile(m_folder.file(name)); }

    vsm::test::TempFolder m_home;
    vsm::test::TempFolder m_folder;
};

// The copy waits at its Connect page, linked to the host that started it.
// A start by a second host hands that host over and ends; the copy then
// belongs to the second host: the first one's end leaves it running, the
// second one's closes it.
TEST_F(SingleInstance, ASecondStartHandsOverItsHostAndTheCopyFollowsIt) {
    Host first = StartHost("first");
    Host second = StartHost("second");
    const auto copy = StartControl({"-umaWnd", first.window}, "copy");
    ASSERT_TRUE(WaitForText(first.record, "registered", std::chrono::seconds(30))) << Lines("copy");

    const auto handOver = StartControl({"-umaWnd", second.window}, "hand-over");
    EXPECT_EQ(EndOf(*handOver), 0) << Lines("hand-over");
    EXPECT_NE(readFile(second.record).find("registered"), std::string::npos)
        << "the copy announced itself to the second host before the start ended";
    EXPECT_EQ(Lines("hand-over").find("exit:"), std::string::npos)
        << "the second start ran nothing of its own: " << Lines("hand-over");

    first.process->kill(SIGKILL);
    EXPECT_EQ(first.process->wait(), 128 + SIGKILL);
    // Two more hand-overs go through the copy's loop after the first host
    // ended: by the time the second returns, the copy has met that end.
    for (const char* name : {"again", "once more"}) {
        const auto again = StartControl({"-umaWnd", second.window}, name);
        EXPECT_EQ(EndOf(*again), 0) << Lines(name);
    }
    EXPECT_FALSE(EndsWithin(copy->pid(), std::chrono::milliseconds(0))) << Lines("copy");
    EXPECT_EQ(Lines("copy").find("the host's process ended"), std::string::npos) << Lines("copy");

    second.process->kill(SIGKILL);
    EXPECT_EQ(second.process->wait(), 128 + SIGKILL);
    EXPECT_LT(EndOf(*copy), 128) << "it closed itself: " << Lines("copy");
    EXPECT_NE(Lines("copy").find("the host's process ended"), std::string::npos) << Lines("copy");
}

// A second start that names what to send: the running copy comes to the
// front, but the source has no way to it, so the start says that nothing was
// sent and ends non-zero rather than report the send done.
TEST_F(SingleInstance, ASecondStartNamingASourceSaysNothingWasSent) {
    const auto copy = StartControl({}, "copy");
    // Started together, the two would race for the instance lock: the send
    // starts once the copy's Connect dialog is listed in the runtime folder.
    const std::string windows = Runtime() + "/vesmar/windows";
    // A listing may name a record being replaced: one gone by its read is
    // skipped, not a failure.
    ASSERT_TRUE(vsm::test::Eventually([&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(windows, error)) {
            std::ifstream record(entry.path());
            const std::string text{std::istreambuf_iterator<char>(record), {}};
            if (text.find("Connect to Vesmar Network") != std::string::npos)
                return true;
        }
        return false;
    })) << Lines("copy");
    const std::string source = m_folder.file("take");
    ASSERT_EQ(::mkdir(source.c_str(), 0700), 0);
    const auto send = StartControl({"-deliverySource", source}, "send");
    EXPECT_NE(EndOf(*send), 0) << Lines("send");
    EXPECT_NE(Lines("send").find("error:"), std::string::npos) << Lines("send");
    EXPECT_NE(Lines("send").find("nothing was sent"), std::string::npos) << Lines("send");
    EXPECT_FALSE(EndsWithin(copy->pid(), std::chrono::milliseconds(0))) << Lines("copy");
    ASSERT_EQ(::kill(copy->pid(), SIGTERM), 0);
    EXPECT_LT(EndOf(*copy), 128) << Lines("copy");
}

// A host killed after it started the program but before the program linked
// to it: the program ends with it rather than running on without a host.
TEST_F(SingleInstance, AStartWhoseHostIsAlreadyGoneEnds) {
    Host host = StartHost("host");
    host.process->kill(SIGKILL);
    EXPECT_EQ(host.process->wait(), 128 + SIGKILL);
    const auto copy = StartControl({"-umaWnd", host.window}, "copy");
    EXPECT_LT(EndOf(*copy), 128) << "it closed itself: " << Lines("copy");
    EXPECT_NE(Lines("copy").find("the host's process ended"), std::string::npos) << Lines("copy");
}

// Started together, both starts look for a running copy before either has
// a window; the instance lock lets only one of them run, and the other
// hands over to it once its window is there.
TEST_F(SingleInstance, TwoStartsAtOnceLeaveOneCopyRunning) {
    const auto one = StartControl({}, "one");
    const auto two = StartControl({}, "two");
    const auto ended = [&](const std::unique_ptr<ProgramProcess>& process) {
        return EndsWithin(process->pid(), std::chrono::milliseconds(0));
    };
    bool oneEnded = false;
    bool twoEnded = false;
    vsm::test::Eventually(
        [&] {
            oneEnded = ended(one);
            twoEnded = ended(two);
            return oneEnded || twoEnded;
        },
        30000);
    ASSERT_NE(oneEnded, twoEnded) << "exactly one start ends by itself\n"
                                  << Lines("one") << Lines("two");
    ProgramProcess& handedOver = oneEnded ? *one : *two;
    ProgramProcess& running = oneEnded ? *two : *one;
    const std::string runningLines = oneEnded ? "two" : "one";
    EXPECT_EQ(EndOf(handedOver), 0);
    ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
    EXPECT_LT(EndOf(running), 128) << "it closed itself: " << Lines(runningLines);
    EXPECT_NE(Lines(runningLines).find("signal: "), std::string::npos) << Lines(runningLines);
}

} // namespace
