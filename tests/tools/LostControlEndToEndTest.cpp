// A control application that stops answering or dies while it holds the
// host's work: the host's thread waits at most the control-message time-out,
// every request in flight ends failed with a reason, the library logs off and
// leaves the session, and what the lost program sends afterwards changes
// nothing; a control application launched again serves the next requests.
#include "platform/Registry.h"
#include "tests/support/Eventually.h"
#include "tests/support/Occurrences.h"
#include "tests/tools/HostAndStub.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace {

using vsm::test::HostAndStub;

class LostControl : public HostAndStub {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostAndStub::SetUp());
        // Read by the library at its first send, which comes later.
        SetControlMessageTimeout(1);
    }

    // The stopped control application continued after the library dropped
    // it: what it sends then (a logon) reaches no host.
    void ExpectNotHeardOnceContinued(pid_t stub) {
        ASSERT_EQ(::kill(stub, SIGCONT), 0);
        Mark();
        Stub("send 401 name=ann user=7");
        Stub("record sent");
        ASSERT_TRUE(StubShows("note sent")) << StubRecord();
        Host("pump 300");
        EXPECT_FALSE(HostLinesHold("OnLoggedOn")) << HostOutput();
    }

    void SetControlMessageTimeout(int seconds) {
        vsm::platform::Registry registry(m_home.file("registry.db"));
        const std::string key = "Software\\Vesmar Network\\VesmarControl\\2.7\\NetPrefs";
        ASSERT_TRUE(registry.createKey(key));
        const std::string text = "cntl_msg_rsp_timeout=" + std::to_string(seconds) + " ";
        vsm::platform::RegistryValue value{vsm::platform::RegistryValueKind::String,
                                           {text.begin(), text.end()}};
        value.bytes.push_back(0);
        ASSERT_TRUE(registry.setValue(key, "More Netpref", value));
    }

    // The process of the latest stub started.
    pid_t StubPid() const {
        const std::string record = StubRecord();
        const size_t at = record.rfind("start ");
        return at == std::string::npos ? 0 : std::stoi(record.substr(at + 6));
    }

    // A project to post, with an asset on a small WAVE file.
    void BuildProject() {
        Word(HostAnswer("project p", "project p"), 2);
        Host("set p name Demo");
        Host("set p folder " + vsm::tools::PercentEncode(ProjectFolder()));
        Word(HostAnswer("new asset s p", "new asset"), 3);
        Host("set s data-kind audio");
        Host("set s source " + vsm::tools::PercentEncode(SmallWave()));
        Mark();
    }

    // Nothing is left of the posts in the private spool folder's files the
    // stub was named.
    bool PostSpoolsGone() const {
        const std::string record = StubRecord();
        const size_t at = record.find("\npost 1 ");
        if (at == std::string::npos)
            return false;
        const std::string line = record.substr(at + 1, record.find('\n', at + 1) - at - 1);
        for (size_t word : {2u, 3u}) {
            const std::string path = vsm::tools::PercentDecode(Word(line, word));
            if (path.empty() || std::filesystem::exists(path))
                return false;
        }
        return true;
    }
};

} // namespace

// Stopped: each call that waits on it fails with the time-out code within the
// bound, the host hears the log-off, and a block the program sends once it
// runs again is dropped.
class StoppedControl : public LostControl, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoppedControl, TheCallFailsInTimeAndTheProgramIsHeardNoMore) {
    LogOnAndEnterStudio();
    BuildProject();
    Host("media-format s 1 2 1 44100 16");
    const pid_t stub = StubPid();
    ASSERT_GT(stub, 0);
    ASSERT_EQ(::kill(stub, SIGSTOP), 0);
    Mark();
    Host(GetParam());
    EXPECT_TRUE(HostShows("throw ")) << HostOutput();
    EXPECT_TRUE(HostLinesHold("0x88040101")) << HostOutput();
    EXPECT_TRUE(HostShows("OnLoggedOff ")) << HostOutput();

    ExpectNotHeardOnceContinued(stub);
}

INSTANTIATE_TEST_SUITE_P(Calls, StoppedControl,
                         ::testing::Values("post", "pause on", "request-media s", "compress s 2"));

// Stopped while it holds the host's work, with no call of the host waiting on
// it: the work fails with the reason within the control-message time-out, the
// library logs off, and what the program sends once it runs again is dropped.
TEST_F(LostControl, AStoppedControlApplicationHoldingWorkIsDroppedWithoutAHostCall) {
    LogOnAndEnterStudio();
    BuildProject();
    Host("media-format s 1 2 1 44100 16");
    Host("compress s 2");
    ASSERT_TRUE(HostShows("compress s 2")) << HostOutput();
    const pid_t stub = StubPid();
    ASSERT_GT(stub, 0);
    ASSERT_EQ(::kill(stub, SIGSTOP), 0);
    Mark();
    // Only the host's loop runs meanwhile.
    EXPECT_TRUE(HostShows("OnLoggedOff Vesmar%20Control%20did%20not%20answer%20in%20time"))
        << HostOutput();
    EXPECT_TRUE(HostLinesHold("OnMediaCompressFailed")) << HostOutput();
    ExpectNotHeardOnceContinued(stub);
}

// Killed under a post, a compression and a media download: each ends failed
// with its reason, the post's spools go, the library logs off; launched again,
// the control application takes the next post and compression.
TEST_F(LostControl, AKilledControlApplicationEndsItsWorkAndANewOneServesTheNext) {
    LogOnAndEnterStudio();
    BuildProject();
    Host("media-format s 1 2 1 44100 16");
    Host("compress s 2");
    ASSERT_TRUE(HostShows("compress s 2")) << HostOutput();
    Host("request-media s");
    ASSERT_TRUE(StubShows("recv 1 101 ")) << StubRecord();
    Host("post");
    ASSERT_TRUE(StubShows("post 1 ")) << StubRecord();
    Mark();
    const pid_t killed = StubPid();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    EXPECT_TRUE(HostShows("OnLoggedOff ")) << HostOutput();
    EXPECT_TRUE(HostLinesHold("OnPostComplete 0x84140100")) << HostOutput();
    EXPECT_TRUE(HostLinesHold("OnMediaCompressFailed")) << HostOutput();
    EXPECT_TRUE(HostLinesHold("OnMediaDownloadFailed")) << HostOutput();
    EXPECT_TRUE(PostSpoolsGone()) << StubRecord();
    EXPECT_FALSE(HostLinesHold("OnDeleteProject"))
        << "the host keeps its project: " << HostOutput();

    // The program launched again follows a script of its own.
    vsm::test::writeFile(m_folder.file("stub-script"), "");
    Host("launch");
    ASSERT_TRUE(HostShows("launched")) << HostOutput();
    for (int round = 0; round < 100 && StubPid() == killed; ++round)
        Host("pump 100");
    ASSERT_NE(StubPid(), killed) << StubRecord();
    const auto readyAfterStart = [this] {
        const std::string record = StubRecord();
        return record.find("ready", record.rfind("start ")) != std::string::npos;
    };
    for (int round = 0; round < 100 && !readyAfterStart(); ++round)
        Host("pump 100");
    ASSERT_TRUE(readyAfterStart()) << StubRecord();
    LogOnAndEnterStudio();
    Host("compress s 2");
    EXPECT_TRUE(HostShows("compress s 2")) << "no longer rendering: " << HostOutput();
    const size_t posts = vsm::test::Occurrences(StubRecord(), "\npost 1 ");
    Host("post");
    EXPECT_TRUE(vsm::test::Eventually([&] {
        return vsm::test::Occurrences(StubRecord(), "\npost 1 ") > posts;
    })) << "no post in progress: "
        << HostOutput() << StubRecord();
}

// Ended before it logged on: the host, which launched it for its logon, is
// told the logon will not come, rather than wait for it.
TEST_F(LostControl, AControlApplicationEndedDuringTheLogonTellsTheHost) {
    Mark();
    Stub("exit 0");
    EXPECT_TRUE(HostShows("OnLoggedOff ")) << HostOutput() << StubRecord();
    EXPECT_FALSE(HostLinesHold("OnLoggedOn")) << HostOutput();
}

// Ended, and heard of only once the host has launched another: the loss of a
// program that registered before the launch is no answer to it, and the host
// keeps waiting for the new one's logon.
TEST_F(LostControl, AControlApplicationLostBeforeARelaunchIsNoAnswerToIt) {
    const pid_t first = StubPid();
    Stub("exit 0");
    // The host's loop does not run meanwhile: the loss waits in its queue.
    ASSERT_TRUE(vsm::test::Eventually([&] {
        return StubRecord().find("exit 0") != std::string::npos;
    })) << StubRecord();
    vsm::test::writeFile(m_folder.file("stub-script"), "");
    Mark();
    Host("launch");
    ASSERT_TRUE(HostShows("launched")) << HostOutput();
    const auto readyAfterStart = [this] {
        const std::string record = StubRecord();
        const size_t start = record.rfind("start ");
        return start != std::string::npos && record.find("ready", start) != std::string::npos;
    };
    for (int round = 0; round < 100 && (StubPid() == first || !readyAfterStart()); ++round)
        Host("pump 100");
    ASSERT_TRUE(readyAfterStart()) << StubRecord();
    Host("pump 300");
    EXPECT_FALSE(HostLinesHold("OnLoggedOff")) << HostOutput();
    Stub("send 401 name=ann user=7");
    EXPECT_TRUE(HostShows("OnLoggedOn")) << HostOutput() << StubRecord();
}
