// Posts and media downloads through the facade while the stand-in drops the
// link, stalls or withholds answers and cuts transfers, and the user pauses,
// resumes and cancels, all chosen at random from a printed seed. What must
// hold whatever happens: every operation ends (no deadlock), a post reported
// done is committed on the server with every file it carried, a post reported
// failed is not, and a media file reported downloaded equals the server's.
// With two users (the second in a child process of its own) each also
// receives exactly the changes the other committed.
//
// VSM_CHAOS_SECONDS sets the run's length (30 s unless given); VSM_CHAOS_SEED
// repeats a run.
#include "tests/server/ChaosUser.h"
#include "tests/server/FacadeFixture.h"

#include "platform/net/TcpSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>

namespace vsm::test {
namespace {

constexpr int32_t kBob = 8;
// The second user's generator runs apart from the first's.
constexpr uint32_t kSecondSeedOffset = 0x5EED;
// Long enough for the other user's last round.
constexpr int kSettleMilliseconds = 90000;
// Changes come within a second or two of their commit.
constexpr int kLastChangesMilliseconds = 10000;

int64_t EnvironmentNumber(const char* name, int64_t otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 10) : otherwise;
}

// Time-outs scaled down so that a round under faults takes seconds. The
// server's answers too: a step waits at most one answer's time-out and then a
// reconnect's four steps (connect, logon, types, rejoin), each as long again
// when the link goes meanwhile; at 10 s that stays inside the 60 s after which
// a user's wait counts as a hang (ChaosUser.cpp), which the default 48 s
// would pass on its own. The subscriptions' answers likewise.
void ScaleForChaos(CNetworkPrefs& prefs) {
    prefs.m_srvrRspTimeout = 10;
    prefs.m_cntlMsgRspTimeout = 10;
    prefs.m_postCompleteRspTimeout = 2;
    prefs.m_downloadStartRspTimeout = 2;
    prefs.m_ftpRetries = 1;
    prefs.m_mediadRspTimeout = 2;
    prefs.m_rcvTimeout = 2;
    prefs.m_sendTimeout = 2;
}

// The users tell each other what they committed through files in one folder.
void WriteCommitted(const std::string& folder, const std::string& user,
                    const std::set<std::string>& objects) {
    const std::string path = folder + "/" + user + ".committed";
    {
        std::ofstream out(path + ".part");
        for (const std::string& object : objects)
            out << object << "\n";
    }
    std::filesystem::rename(path + ".part", path);
}

bool ReadCommitted(const std::string& folder, const std::string& user,
                   std::set<std::string>& objects) {
    std::ifstream in(folder + "/" + user + ".committed");
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);)
        objects.insert(line);
    return true;
}

// After its rounds a user tells what it committed, waits for the other's
// word, and then for the changes that carry it: it receives every change the
// other committed, and none that a failed post carried.
void CompareWithTheOther(ChaosUser& user, const std::string& folder, const std::string& name,
                         const std::string& other) {
    WriteCommitted(folder, name, user.Committed());
    std::set<std::string> committed;
    ASSERT_TRUE(user.KeepSessionUntil([&] { return ReadCommitted(folder, other, committed); },
                                      kSettleMilliseconds))
        << other << " never ended its rounds";
    const bool all = user.AwaitReceived(committed, kLastChangesMilliseconds);
    const std::set<std::string>& received = user.Received();
    EXPECT_TRUE(std::includes(committed.begin(), committed.end(), received.begin(), received.end()))
        << name << " received a change " << other << " never committed";
    std::printf("chaos %s: %zu of the %zu changes %s committed received%s\n", name.c_str(),
                received.size(), committed.size(), other.c_str(), all ? "" : "; missed:");
    for (const std::string& object : committed)
        if (!received.count(object))
            std::printf("  %s\n", object.c_str());
    EXPECT_TRUE(all) << name << " never received a change " << other << " committed (above)";
}

// A user's log outlives the test's folders when the run failed: a hang is
// found there.
void KeepLog(uint32_t seed, const std::string& user, const std::string& text) {
    const std::string kept =
        ::testing::TempDir() + "chaos-" + std::to_string(seed) + "-" + user + ".log";
    std::ofstream(kept) << text;
    std::printf("chaos: %s's log kept in %s\n", user.c_str(), kept.c_str());
}

// Where bob logs: in the folder the users tell each other in, which ann reads
// even when bob never ends.
std::string BobsLogFolder(const std::string& exchange) {
    return exchange + "/bob-log";
}

// The stand-in's control link, for a process that did not start it.
class StandLink {
public:
    explicit StandLink(uint16_t port) { m_socket.connect("127.0.0.1", port, 5000); }
    std::string Control(const std::string& command) {
        const std::string line = command + "\n";
        if (m_socket.sendAll(line.data(), line.size(), 5000) != 0)
            return {};
        std::string answer;
        for (char c = 0; m_socket.receive(&c, 1, 5000) == 1;) {
            if (c == '\n')
                return answer;
            answer += c;
        }
        return {};
    }

private:
    platform::TcpSocket m_socket;
};

// The second user, "bob": logs on, joins the session with its updates on,
// plays rounds until the end time, then compares with ann. Arguments: port,
// control port, the stand-in's folder, session, seed, end (monotonic
// nanoseconds), the folder the users tell each other in.
VSM_TEST_CHILD(chaos_user) {
    TempFolder home, posted, received;
    setenv("VESMAR_HOME", home.path().c_str(), 1);
    const std::string runtime = home.path() + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    mkdir(BobsLogFolder(args.at(6)).c_str(), 0700);
    ScopedTestLog log(BobsLogFolder(args.at(6)));
    FacadeFixture::ConfigureClient(static_cast<uint16_t>(std::stoi(args.at(0))));
    ScaleForChaos(*GetNetworkPrefs());
    StandLink stand(static_cast<uint16_t>(std::stoi(args.at(1))));
    int32_t session = std::stoi(args.at(3));
    const auto seed = static_cast<uint32_t>(std::stoul(args.at(4)));
    const std::chrono::steady_clock::time_point end{
        std::chrono::nanoseconds(std::stoll(args.at(5)))};

    platform::PlainDispatcher dispatcher;
    platform::setUiDispatcher(&dispatcher);
    platform::WindowHandle mainWindow =
        platform::createWindow("chaos user main window",
                               [](platform::WindowHandle, uint32_t, platform::WParam,
                                  platform::LParam) -> platform::MessageResult { return 0; });
    platform::setMainWindow(mainWindow);
    RecordingSink sink;
    int result = 10;
    if (IMessenger::CreateMessenger()) {
        CServerCommunication* facade = CreateServerCommunication();
        facade->SetEventsSink(&sink);
        ChaosUser bob(facade, sink,
                      {"bob", "secret", kBob, session, seed, args.at(2),
                       [&](const std::string& command) { return stand.Control(command); },
                       [&](int milliseconds) { dispatcher.waitPumping({}, milliseconds); },
                       posted.path(), received.path()});
        auto seen = [&](const char* prefix) { return !sink.log.Matching(prefix).empty(); };
        facade->Logon("bob", "secret", "");
        if (bob.KeepSessionUntil([&] { return seen("OnLoggedOn") && !GetTxnHandler()->IsBusy(); },
                                 20000)) {
            CVsmMsg* block = CVsmMsg::Allocate(MSG_LOAD_SESSION, 20);
            std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &session, 4);
            facade->LoadSession(block);
            result = 11;
        }
        if (result == 11 &&
            bob.KeepSessionUntil(
                [&] { return seen("OnSessionLoaded") && !GetTxnHandler()->IsBusy(); }, 20000)) {
            // As a host that joins: the session so far, whole, then its changes.
            facade->ReloadProject(CVsmMsg::Allocate(MSG_RELOAD_PROJECT, 16));
            result = 12;
        }
        if (result == 12 &&
            bob.KeepSessionUntil(
                [&] { return facade->IsReceivingSessionUpdates() && !GetTxnHandler()->IsBusy(); },
                20000)) {
            // Ann's faults wait for this word, so that none cuts bob's way in.
            writeFile(args.at(6) + "/bob.ready", "");
            bob.PlayUntil(end);
            if (!::testing::Test::HasFailure())
                CompareWithTheOther(bob, args.at(6), "bob", "ann");
            bob.PrintFigures();
            result = ::testing::Test::HasFailure() ? 1 : 0;
        }
        if (result != 0) {
            // Ann waits for bob's word: an empty one lets her end.
            if (!std::filesystem::exists(args.at(6) + "/bob.committed"))
                WriteCommitted(args.at(6), "bob", {});
            for (const std::string& line : sink.log.Lines())
                std::printf("bob's sink: %s\n", line.c_str());
        }
        DestroyServerCommunication();
        IMessenger::Delete();
    }
    platform::setMainWindow(0);
    platform::destroyWindow(mainWindow);
    platform::setUiDispatcher(nullptr);
    CProgressHandler::DeleteInstance();
    return result;
}

class ServerCommunicationChaosTest : public FacadeFixture {
protected:
    void SetUp() override {
        FacadeFixture::SetUp();
        ScaleForChaos(*GetNetworkPrefs());
        seconds = EnvironmentNumber("VSM_CHAOS_SECONDS", 30);
        seed = static_cast<uint32_t>(
            EnvironmentNumber("VSM_CHAOS_SEED", std::random_device{}() & 0x7FFFFFFF));
        std::printf("chaos seed %u, %lld s (VSM_CHAOS_SEED=%u repeats it)\n", seed,
                    static_cast<long long>(seconds), seed);
    }
    void TearDown() override {
        if (HasFailure())
            KeepLog(seed, "ann", testLog.Text());
        Stand().Command(R"({"cmd": "commit_answers", "withhold": 0})");
        Stand().Command(R"({"cmd": "media_faults"})");
        FacadeFixture::TearDown();
    }

    // Ann, this process's user, in the session.
    ChaosUser Ann(int32_t session) {
        return ChaosUser(facade, sink,
                         {"ann", "secret", kAnn, session, seed, Stand().Folder(),
                          [this](const std::string& command) { return Stand().Control(command); },
                          [this](int milliseconds) { Pump(milliseconds); }, posted.path(),
                          received.path()});
    }
    std::chrono::steady_clock::time_point End() const {
        return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }

    ScopedNetworkPrefs prefs;
    TempFolder posted;
    TempFolder received;
    int64_t seconds = 0;
    uint32_t seed = 0;
};

TEST_F(ServerCommunicationChaosTest, PostsAndDownloadsSurviveARandomServerAndUser) {
    const int32_t session = JoinNewSession();
    ASSERT_GT(session, 0);
    facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
    ASSERT_TRUE(WaitUntil([&] { return facade->IsReceivingSessionUpdates(); }));
    ChaosUser ann = Ann(session);
    ann.PlayUntil(End());
    ann.PrintFigures();
}

TEST_F(ServerCommunicationChaosTest, TwoUsersPostDownloadAndReceiveEachOthersChanges) {
    Stand().Command(R"({"cmd": "add_account", "name": "bob", "password": "secret", "user_id": 8})");
    const int32_t session = JoinNewSession(R"([[7, "ann"], [8, "bob"]])");
    ASSERT_GT(session, 0);
    facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
    ASSERT_TRUE(WaitUntil([&] { return facade->IsReceivingSessionUpdates(); }));
    const auto end = End();
    TempFolder exchange;
    ChildProcess bob = ChildProcess::start(
        "chaos_user",
        {std::to_string(Stand().Port()), std::to_string(Stand().ControlPort()), Stand().Folder(),
         std::to_string(session), std::to_string(seed + kSecondSeedOffset),
         std::to_string(
             std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count()),
         exchange.path()});
    // steady_clock is the system-wide monotonic clock: bob ends at the same time.
    ChaosUser ann = Ann(session);
    // The stand-in's faults reach every connection: they start once bob is in
    // the session (or has given up), since a logon cut short is not what this
    // test plays.
    ann.KeepSessionUntil(
        [&] { return std::filesystem::exists(exchange.path() + "/bob.ready") || !bob.running(); },
        60000);
    ann.PlayUntil(end);
    if (!HasFailure())
        CompareWithTheOther(ann, exchange.path(), "ann", "bob");
    else
        // Bob waits for ann's word: an empty one lets him end.
        WriteCommitted(exchange.path(), "ann", {});
    ann.PrintFigures();
    if (!bob.waitFor(kSettleMilliseconds * 2 + 60000))
        bob.kill(SIGKILL);
    EXPECT_EQ(bob.wait(), 0) << "bob's rounds failed (his output above)";
    if (HasFailure())
        for (const std::string& file :
             filesEndingWith(BobsLogFolder(exchange.path()) + "/Logs", ".log"))
            KeepLog(seed, "bob", readFile(file));
}

} // namespace
} // namespace vsm::test
