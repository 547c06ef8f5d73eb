// A post through the facade's receiver against the stand-in: the spool pair
// committed to the session's store, the commit's answer withheld, cancels,
// failing uploads retried before one report, and a cut upload resumed.
#include "tests/server/FacadeFixture.h"

#include "channel/PostMsg.h"
#include "platform/UserFolders.h"
#include "tests/server/SamplePost.h"
#include "tests/support/Hex.h"
#include "tests/support/MirrorFtpServer.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/TempFolder.h"
#include "tests/transport/StoredMirrorChoice.h"
#include "transactions/FileViewFilter.h"
#include "transactions/PostTxn.h"
#include "transport/ActiveCacheMirror.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <thread>

namespace vsm::test {
namespace {

const CId kCreated = SamplePost::kCreated;
const CId kTake = SamplePost::kTake;
const CId kUpdated = SamplePost::kUpdated;
const CId kCustom = SamplePost::kCustom;
const CId kFlagged = SamplePost::kFlagged;
const CId kEmpty = SamplePost::kEmpty;

class ServerCommunicationPostTest : public FacadeFixture {
protected:
    void SetUp() override {
        FacadeFixture::SetUp();
        auto prefs = GetNetworkPrefs();
        prefs->m_postCompleteRspTimeout = 1;
        prefs->m_ftpRetries = 0;
        prefs->m_mediadRspTimeout = 2;
    }
    void TearDown() override {
        Stand().Command(R"({"cmd": "commit_answers", "withhold": 0})");
        Stand().Command(R"({"cmd": "server_pings", "interval": 0})");
        Stand().Command(R"({"cmd": "media_faults"})");
        StoreMirrorChoice(0, "-");
        SetActiveCacheMirror(nullptr);
        SetMirrorFolders("", "");
        auto prefs = GetNetworkPrefs();
        prefs->m_postCompleteRspTimeout = 300;
        prefs->m_ftpRetries = 2;
        prefs->m_mediadRspTimeout = 45;
        FacadeFixture::TearDown();
    }

    std::pair<std::string, std::string> WritePost() { return sample.Write(media.path()); }
    // Joins a new session with its updates on, as the library does before it
    // posts: the session's answers come on the same subscription.
    bool JoinWithUpdates() {
        session = JoinNewSession();
        if (session <= 0)
            return false;
        facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
        return WaitUntil([&] { return facade->IsReceivingSessionUpdates(); });
    }
    void Post(const std::pair<std::string, std::string>& spool) {
        CVsmMsg* block = CVsmMsg::Allocate(MSG_POST, 3088);
        auto* bytes = reinterpret_cast<char*>(block);
        std::strncpy(bytes + 16, spool.first.c_str(), 1023);
        std::strncpy(bytes + 1040, spool.second.c_str(), 1023);
        std::strncpy(bytes + 2064, "take two", 1023);
        facade->Post(block);
    }
    int32_t CancelBroadcast() {
        return facade->CancelBroadcast(CVsmMsg::Allocate(MSG_CANCEL_POST, 16));
    }
    std::string Store() {
        return Stand().Control(R"({"cmd": "session_store", "session_id": )" +
                               std::to_string(session) + "}");
    }
    std::string Committed(const CId& id) {
        const std::string path =
            Stand().Folder() + "/media/session-" + std::to_string(session) + "/" + id.ToHexString();
        return std::filesystem::exists(path) ? readFile(path) : std::string("missing");
    }
    int RequestsOfType(int32_t type) { return FacadeFixture::RequestsOfType(type, session); }
    // Joins and posts; the server withholds the commit's answer, the link
    // drops, and the rejoin's request for the answer is withheld too.
    void PostWithTheCommitAnswerWithheldAcrossADrop() {
        ASSERT_TRUE(JoinWithUpdates());
        Stand().Command(R"({"cmd": "next_answer", "type": 45, "action": "withhold"})");
        Post(WritePost());
        ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 1; }, 10000));
        Stand().Command(R"({"cmd": "next_answer", "type": 45, "action": "withhold"})");
        Stand().Command(R"({"cmd": "drop"})");
        ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 2; }, 10000));
    }
    // The media server's record: how often it got the command line, and the
    // bytes it has stored in all.
    int MediaCommands(const std::string& line) { return InMediaReport('"' + line + '"'); }
    // Uploads begun. The media stand-in keeps its commands for the whole test
    // program: a test waits for one more than it found.
    int Uploads() { return InMediaReport("\"STOR "); }
    int InMediaReport(const std::string& text) {
        const std::string report = Stand().Control(R"({"cmd": "media_report"})");
        int count = 0;
        for (size_t at = report.find(text); at != std::string::npos; at = report.find(text, at + 1))
            ++count;
        return count;
    }
    int64_t StoredBytes() {
        const std::string report = Stand().Control(R"({"cmd": "media_report"})");
        return std::stoll(report.substr(report.find("\"stored_bytes\": ") + 16));
    }
    // Withholds the answer to the next ticket request after the first.
    void WithholdTheRetrysTicket() {
        Stand().Command(R"({"cmd": "next_answer", "type": 44, "action": "withhold", "after": 1})");
    }
    // Cuts the upload of the take after that many bytes, once.
    void CutTheTakeAfter(int64_t bytes) {
        Stand().Command(R"({"cmd": "media_faults", "cut_data_after": )" + std::to_string(bytes) +
                        R"(, "cut_file": ")" + kTake.ToHexString() + R"(.inc"})");
    }

    // Announces another user's post of the session at that version, as the
    // server does.
    void AnnounceAnotherUsersPost(int32_t version) {
        const std::string announced = Stand().Control(
            R"({"cmd": "publish", "destination": "t_com_vesmar_session_updates", )"
            R"("properties": {"MsgType": [3, 21], "SessionId": [3, )" +
            std::to_string(session) + R"(], "UserId": [3, 9999], "SessionVersion": [3, )" +
            std::to_string(version) + R"(]}, "body": "00000000"})");
        ASSERT_NE(announced.find("\"count\": 1"), std::string::npos) << announced;
    }
    // The post is reported done; then a missed change ends the logon with the
    // revision error, else the user stays on at that session version.
    void ExpectPostedThenLogon(bool missed, int32_t version) {
        ASSERT_TRUE(WaitForSink("OnPostComplete", 20000));
        EXPECT_EQ(sink.log.Matching("OnPostComplete"),
                  std::vector<std::string>{"OnPostComplete 0x0 "});
        if (missed) {
            ASSERT_TRUE(WaitForSink("OnConnectionLost", 10000));
            EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
                      std::vector<std::string>{"OnConnectionLost 0x8804012D"});
            return;
        }
        ASSERT_TRUE(WaitIdle(8000));
        Pump(100);
        EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
        EXPECT_TRUE(facade->IsLoggedOn());
        EXPECT_EQ(facade->GetSessionVersion(), version);
    }

    // A post whose commit answer is withheld; the link drops, the next
    // attempt fails and the user cancels all work: the post ends without
    // its answer.
    void CancelWhileTheCommitAnswerIsLost() {
        GetNetworkPrefs()->m_postCompleteRspTimeout = 60;
        ASSERT_TRUE(JoinWithUpdates());
        Stand().Command(R"({"cmd": "next_answer", "type": 45, "action": "withhold"})");
        Post(WritePost());
        ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 1; }, 10000));
        Stand().Command(R"({"cmd": "refuse_connections", "on": true})");
        Stand().Command(R"({"cmd": "drop"})");
        ASSERT_TRUE(WaitForSink("OnReconnectFailed", 10000));
        facade->CancelAllRequests(CVsmMsg::Allocate(MSG_CANCEL_ALL_TRANSACTIONS, 16));
        ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    }

    // The server takes links again and the user reconnects: the rejoin finds
    // the session one version on, counts that step as the own commit and the
    // logon stays.
    void ExpectTheNextRejoinToCountTheOwnCommit() {
        Stand().Command(R"({"cmd": "refuse_connections", "on": false})");
        const size_t attempts = sink.log.Matching("OnReconnecting").size();
        facade->Reconnect();
        ASSERT_TRUE(WaitUntil(
            [&] { return sink.log.Matching("OnReconnecting").size() == attempts + 1; }, 10000));
        ASSERT_TRUE(WaitUntil([&] { return facade->GetSessionVersion() == 1; }, 10000));
        ASSERT_TRUE(WaitIdle(8000));
        Pump(100);
        EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
        EXPECT_TRUE(facade->IsLoggedOn());
        EXPECT_NE(Store().find("\"version\": 1"), std::string::npos) << Store();
    }

    SamplePost sample;
    const std::string& take = sample.take;
    const std::string& flagged = sample.flagged;
    TempFolder media;
    int32_t session = -1;
};

// Server pings every 20 ms fall between the frames of the whole logon, join
// and post and change nothing of them.
TEST_F(ServerCommunicationPostTest, APostedSpoolPairIsCommittedToTheSession) {
    Stand().Command(R"({"cmd": "server_pings", "interval": 0.02})");
    ASSERT_TRUE(JoinWithUpdates());
    const auto spool = WritePost();
    Post(spool);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    // The poster (user 7) is told it holds what the post created and kept,
    // before the post completes.
    const std::string held =
        "OnSetOwnership 00000002" + kUpdated.ToHexString() + kCustom.ToHexString() + " 7";
    EXPECT_EQ(sink.log.Lines(),
              (std::vector<std::string>{"OnPostStart", held, "OnPostComplete 0x0 "}));
    EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
    const std::string store = Store();
    EXPECT_NE(store.find("\"version\": 1"), std::string::npos) << store;
    EXPECT_EQ(store.find(kCreated.ToHexString()), std::string::npos) << store;
    EXPECT_NE(store.find(LowerHex("second")), std::string::npos) << store;
    EXPECT_NE(store.find(LowerHex("custom stream")), std::string::npos) << store;
    EXPECT_EQ(Committed(kTake), take);
    EXPECT_EQ(Committed(kFlagged), flagged);
    EXPECT_EQ(Committed(kEmpty), "");
    EXPECT_TRUE(std::filesystem::exists(spool.first));
    EXPECT_TRUE(std::filesystem::exists(spool.second));

    // What the stand-in keeps (spools named by tickets among it) is its
    // user's alone.
    namespace fs = std::filesystem;
    const auto others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(Stand().Folder()).permissions() & others, fs::perms::none);
    for (const auto& entry : fs::recursive_directory_iterator(Stand().Folder())) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(entry.symlink_status().permissions() & others, fs::perms::none);
    }
}

TEST_F(ServerCommunicationPostTest, AWithheldCommitAnswerIsAskedForOnceMore) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "commit_answers", "withhold": 1})");
    Post(WritePost());
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sink.log.Matching("OnPostComplete"), std::vector<std::string>{"OnPostComplete 0x0 "});
    EXPECT_EQ(RequestsOfType(44), 1);
    EXPECT_EQ(RequestsOfType(45), 2);
    EXPECT_NE(Store().find("\"version\": 1"), std::string::npos) << Store();
}

TEST_F(ServerCommunicationPostTest, ACancelDuringTheCommitIsRefusedAndTheCommitReported) {
    ASSERT_TRUE(JoinWithUpdates());
    GetNetworkPrefs()->m_postCompleteRspTimeout = 2;
    Stand().Command(R"({"cmd": "commit_answers", "withhold": 1})");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 1; }, 10000));
    EXPECT_EQ(static_cast<uint32_t>(CancelBroadcast()), 0x8804010Fu);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    EXPECT_EQ(sink.log.Matching("OnPostComplete"), std::vector<std::string>{"OnPostComplete 0x0 "});
}

// A post held for a reconnect whose rejoin finds the session gone was not
// cancelled by anyone: the host hears the server's refusal, a failure, never
// the cancel code whose severity says success.
TEST_F(ServerCommunicationPostTest, APostEndedByALostSessionIsReportedAsAFailure) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "refuse_connections", "on": true})");
    Stand().Command(R"({"cmd": "drop"})");
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 8000));
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return Handler().HasQueuedNormalTxns(); }));
    Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "no_session"})");
    Stand().Command(R"({"cmd": "refuse_connections", "on": false})");
    facade->Reconnect();
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{
                  "OnPostComplete 0x8804012D The connection to the server was lost"});
}

TEST_F(ServerCommunicationPostTest, ACancelBeforeTheTicketEndsThePostUncommitted) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "next_answer", "type": 44, "action": "withhold"})");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(44) == 1; }, 10000));
    EXPECT_EQ(CancelBroadcast(), 0);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitIdle(6000));
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{"OnPostComplete 0x40103 Cancelled"});
    EXPECT_EQ(RequestsOfType(45), 0);
    EXPECT_NE(Store().find("\"version\": 0"), std::string::npos) << Store();
}

TEST_F(ServerCommunicationPostTest, TheLibrarysCacheRootIsNotThePostsText) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "next_answer", "type": 44, "action": "withhold"})");
    const auto spool = WritePost();
    std::optional<CCmdBlockWriter> block =
        CPostMsg::Write({spool.first, spool.second, "/home/ann/Music/Demo/"});
    ASSERT_TRUE(block);
    facade->Post(block->Release());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(44) == 1; }, 10000));
    // The post waits for its ticket: it is the transaction running.
    const auto* post = dynamic_cast<const CPostTxn*>(Handler().GetCurrentTxn());
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->GetText(), "");
    EXPECT_EQ(CancelBroadcast(), 0);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitIdle(6000));
}

TEST_F(ServerCommunicationPostTest, ACancelMidUploadCommitsNothing) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "media_faults", "completion": "withhold"})");
    const int uploadsBefore = Uploads();
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return Uploads() > uploadsBefore; }, 10000));
    EXPECT_EQ(CancelBroadcast(), 0);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 1; }, 10000));
    ASSERT_TRUE(WaitIdle(10000));
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{"OnPostComplete 0x40103 Cancelled"});
    EXPECT_NE(Store().find("\"version\": 0"), std::string::npos) << Store();
}

TEST_F(ServerCommunicationPostTest, UploadsThatAlwaysFailAreRetriedThenReportedOnce) {
    ASSERT_TRUE(JoinWithUpdates());
    GetNetworkPrefs()->m_ftpRetries = 2;
    Stand().Command(R"({"cmd": "media_faults", "completion": "fail"})");
    const auto spool = WritePost();
    Post(spool);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 15000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sink.log.Matching("OnPostComplete").size(), 1u);
    EXPECT_NE(sink.log.Matching("OnPostComplete").front(), "OnPostComplete 0x0 ");
    EXPECT_EQ(RequestsOfType(44), 3);
    EXPECT_NE(Store().find("\"version\": 0"), std::string::npos) << Store();
    EXPECT_TRUE(std::filesystem::exists(spool.first));
    EXPECT_TRUE(std::filesystem::exists(spool.second));
}

TEST_F(ServerCommunicationPostTest, AnUploadCutMidFileResumesFromTheBytesTheServerHolds) {
    ASSERT_TRUE(JoinWithUpdates());
    GetNetworkPrefs()->m_ftpRetries = 1;
    const std::string resumed = "APPE " + kTake.ToHexString() + ".inc";
    const int appendsBefore = MediaCommands(resumed);
    const int64_t storedBefore = StoredBytes();
    CutTheTakeAfter(100000);
    const auto spool = WritePost();
    Post(spool);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sink.log.Matching("OnPostComplete"), std::vector<std::string>{"OnPostComplete 0x0 "});
    EXPECT_EQ(RequestsOfType(44), 2);
    EXPECT_EQ(Committed(kTake), take);
    EXPECT_EQ(MediaCommands(resumed), appendsBefore + 1);
    // The take's bytes crossed once in all; only the change spool went twice.
    EXPECT_EQ(StoredBytes() - storedBefore,
              int64_t(2 * std::filesystem::file_size(spool.first) + take.size() + flagged.size()));
    EXPECT_NE(Store().find("\"version\": 1"), std::string::npos) << Store();
}

// The retry of a failed upload replaces the post under a new number: the
// user's cancel reaches the retry, here still waiting for its ticket.
TEST_F(ServerCommunicationPostTest, ACancelAfterARetryCancelsTheRetry) {
    ASSERT_TRUE(JoinWithUpdates());
    GetNetworkPrefs()->m_ftpRetries = 1;
    CutTheTakeAfter(1000);
    WithholdTheRetrysTicket();
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(44) == 2; }, 10000));
    EXPECT_EQ(CancelBroadcast(), 0);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitIdle(6000));
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{"OnPostComplete 0x40103 Cancelled"});
    EXPECT_EQ(RequestsOfType(44), 2);
    EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
    EXPECT_NE(Store().find("\"version\": 0"), std::string::npos) << Store();
}

// A mirrored post's cancel reaches the post alone, not the work queued just
// before it.
TEST_F(ServerCommunicationPostTest, WithAMirrorAViewQueuedJustBeforeTheCancelledPostSurvives) {
    if (!MirrorFtpServer::Available())
        GTEST_SKIP() << "pyftpdlib is not installed (scripts/setup-deps.sh installs it)";
    ASSERT_TRUE(JoinWithUpdates());
    MirrorFtpServer mirror(kMirrorUser, kMirrorPassword);
    StoreMirrorChoice(session, mirror.Server());
    const std::set<std::string> viewsBefore =
        filesEndingWith(platform::privateTempFolder(), ".vsm");
    Handler().PauseHandler(true);
    ASSERT_TRUE(facade->GetFileSystemView(1, CFileViewFilter{}));
    Post(WritePost());
    EXPECT_TRUE(facade->IsUsingCacheMirror());
    EXPECT_EQ(CancelBroadcast(), 0);
    Handler().PauseHandler(false);
    ASSERT_TRUE(WaitForSink("OnPostComplete") && WaitForSink("OnFileSystemView"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{"OnPostComplete 0x40103 Cancelled"});
    EXPECT_EQ(sink.log.Matching("OnFileSystemView"),
              std::vector<std::string>{"OnFileSystemView Projects 0"});
    EXPECT_EQ(RequestsOfType(44), 0);
    // The browser owns the view's file from here; this test plays the browser.
    for (const std::string& path : filesEndingWith(platform::privateTempFolder(), ".vsm"))
        if (!viewsBefore.count(path))
            unlink(path.c_str());
}

// A mirror that never answers one of its commands holds no log-off: every
// wait for a mirror reply watches the cancel, whatever its time-out.
TEST_F(ServerCommunicationPostTest, ALogOffEndsAMirroredPostWaitingForAMirrorReply) {
    if (!MirrorFtpServer::Available())
        GTEST_SKIP() << "pyftpdlib is not installed (scripts/setup-deps.sh installs it)";
    ScopedNetworkPrefs prefs;
    prefs->m_rcvTimeout = 480;
    for (const char* command : {"PASS", "MKD", "NLST", "RNFR"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(JoinWithUpdates());
        MirrorFtpServer mirror(kMirrorUser, kMirrorPassword, {"--stall-reply", command});
        StoreMirrorChoice(session, mirror.Server());
        Post(WritePost());
        ASSERT_TRUE(WaitUntil([&] { return mirror.FaultMet() == command; }, 10000));
        // Far within the 480-s time-out: only the log-off can end the wait.
        ASSERT_EQ(facade->Logoff(), 0);
        ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
        ASSERT_TRUE(WaitIdle(10000));
        EXPECT_EQ(sink.log.Matching("OnPostComplete"),
                  std::vector<std::string>{"OnPostComplete 0x40103 Cancelled"});
        StoreMirrorChoice(0, "-");
    }
}

// A commit whose answer never comes is asked for again and again, never taken
// for a success; the log-off waits its time for the answer, then ends it with
// one report.
TEST_F(ServerCommunicationPostTest, ACommitNeverAnsweredNeverSucceedsAndEndsAtLogOff) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "commit_answers", "withhold": 1000})");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) >= 2; }, 10000));
    EXPECT_TRUE(sink.log.Matching("OnPostComplete").empty());
    ASSERT_EQ(facade->Logoff(), 0);
    ASSERT_TRUE(WaitForSink("OnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    Pump(200);
    // The server holds the commit: the post was not cancelled, and what the
    // server did is unknown to the client.
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{
                  "OnPostComplete 0x84140100 No answer to the commit came from the server"});
    EXPECT_EQ(RequestsOfType(44), 1);
}

// A log-off or a cancel of all work meets a commit whose answer is on its
// way: the server may have applied it, so the host hears what the server
// answered; only a link lost meanwhile leaves it unknown, told as the link's
// failure.
struct CommitAnswerAwaited {
    const char* name;
    bool logOff;        // else the user cancels all work
    const char* answer; // the stand-in's hold of the commit's answer, as a rule
    // What the stand-in does while the log-off waits, in order (null: nothing).
    std::array<const char*, 2> during;
    const char* told; // what the host is told
};

void PrintTo(const CommitAnswerAwaited& c, std::ostream* out) {
    *out << c.name;
}

class ServerCommunicationCommitAnswerAwaitedTest
    : public ServerCommunicationPostTest,
      public ::testing::WithParamInterface<CommitAnswerAwaited> {};

TEST_P(ServerCommunicationCommitAnswerAwaitedTest, TheHostHearsWhatTheServerDid) {
    const CommitAnswerAwaited& c = GetParam();
    // Only the answer or the lost link ends the waits.
    ScopedNetworkPrefs prefs;
    prefs->m_postCompleteRspTimeout = 60;
    prefs->m_srvrRspTimeout = 30;
    // The library waits for the control application as shipped: the wait for
    // the answer may take a part of that.
    prefs->m_cntlMsgRspTimeout = 48;
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(std::string(R"({"cmd": "next_answer", "type": 45, )") + c.answer + "}");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 1; }, 10000));
    // The stand-in's control is this thread's until the helper is joined.
    std::thread whileLoggingOff;
    if (c.during[0])
        whileLoggingOff = std::thread([&] {
            if (!Eventually([&] { return facade->IsLoggingOff(); }))
                return;
            // A second log-off meanwhile starts no second teardown.
            EXPECT_NE(facade->Logoff(), 0);
            for (const char* command : c.during)
                if (command)
                    Stand().Command(command);
            // The answer or the lost link ends the wait at once, not the
            // answer time-out.
            EXPECT_TRUE(Eventually([&] { return !facade->IsLoggingOff(); }));
        });
    if (c.logOff)
        EXPECT_EQ(facade->Logoff(), 0);
    else
        facade->CancelAllRequests(CVsmMsg::Allocate(MSG_CANCEL_ALL_TRANSACTIONS, 16));
    if (whileLoggingOff.joinable())
        whileLoggingOff.join();
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitIdle(10000));
    Pump(100);
    EXPECT_EQ(sink.log.Matching("OnPostComplete"), std::vector<std::string>{c.told});
    // Committed once, whatever the host was told.
    EXPECT_NE(Store().find("\"version\": 1"), std::string::npos) << Store();
    EXPECT_EQ(Committed(kTake), take);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerCommunicationCommitAnswerAwaitedTest,
    ::testing::Values(CommitAnswerAwaited{"LogOffThenAnswerReleased",
                                          true,
                                          R"("action": "withhold")",
                                          {R"({"cmd": "release", "type": 45})", nullptr},
                                          "OnPostComplete 0x0 "},
                      CommitAnswerAwaited{"CancelAllThenLateAnswer",
                                          false,
                                          R"("action": "delay", "seconds": 2)",
                                          {nullptr, nullptr},
                                          "OnPostComplete 0x0 "},
                      CommitAnswerAwaited{
                          "LogOffThenLinkDropped",
                          true,
                          R"("action": "withhold")",
                          // No next link, which would ask for the answer again.
                          {R"({"cmd": "refuse_connections", "on": true})", R"({"cmd": "drop"})"},
                          "OnPostComplete 0x84140100 No answer to the commit came from the "
                          "server"}),
    [](const ::testing::TestParamInfo<CommitAnswerAwaited>& info) { return info.param.name; });

// The library waits for each of its requests no longer than the control
// message time-out, then drops the control application as silent. A commit
// whose answer the server withholds for longer must not hold a cancel of all
// work (which the library sends before it loads a session, stops receiving or
// creates one) past that bound: the control application answers in time and
// the post is told once, as a commit left unanswered.
//
// The bound is the library's time-out, which it reads from its own
// preferences: this program's own control-message time-out, however long,
// does not stretch the wait past it.
struct OwnAndLibraryTimeOut {
    const char* name;
    uint32_t own;     // this program's control-message time-out
    uint32_t library; // the library's
};

void PrintTo(const OwnAndLibraryTimeOut& c, std::ostream* out) {
    *out << c.name;
}

class ServerCommunicationHostBoundTest
    : public ServerCommunicationPostTest,
      public ::testing::WithParamInterface<OwnAndLibraryTimeOut> {};

TEST_P(ServerCommunicationHostBoundTest, ACancelOfAllWorkAnswersTheLibraryWithinItsBound) {
    const OwnAndLibraryTimeOut& c = GetParam();
    ScopedNetworkPrefs prefs;
    prefs->m_postCompleteRspTimeout = 600;
    prefs->m_srvrRspTimeout = 600;
    prefs->m_cntlMsgRspTimeout = c.own;
    ScopedNetworkPrefs libraryPrefs(GetLibraryNetworkPrefs());
    libraryPrefs->m_cntlMsgRspTimeout = c.library;
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "next_answer", "type": 45, "action": "withhold"})");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 1; }, 10000));
    auto cancel = std::async(std::launch::async, [&] {
        facade->CancelAllRequests(CVsmMsg::Allocate(MSG_CANCEL_ALL_TRANSACTIONS, 16));
    });
    const bool answeredInTime = Eventually(
        [&] { return cancel.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        static_cast<int>(CNetworkPrefs::Milliseconds(c.library)));
    EXPECT_TRUE(answeredInTime) << "the library would have dropped the control application";
    // The answer, released, ends a wait still under way, and counts once.
    Stand().Command(R"({"cmd": "release", "type": 45})");
    cancel.get();
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitIdle(10000));
    Pump(100);
    EXPECT_EQ(sink.log.Matching("OnPostComplete").size(), 1u);
    EXPECT_NE(Store().find("\"version\": 1"), std::string::npos) << Store();
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerCommunicationHostBoundTest,
                         ::testing::Values(OwnAndLibraryTimeOut{"TheSameTimeOut", 8, 8},
                                           OwnAndLibraryTimeOut{"ALongerOneOfItsOwn", 240, 8}),
                         [](const ::testing::TestParamInfo<OwnAndLibraryTimeOut>& info) {
                             return info.param.name;
                         });

// The link drops while the commit's answer is on its way and the next attempt
// fails; the user cancels all work before the one after. The post cannot know
// what the server did and says so; the rejoin then finds the session one
// version on, which is the own commit, not a change this copy missed.
TEST_F(ServerCommunicationPostTest, ACancelDuringTheReconnectLeavesTheOwnCommitCountedOnce) {
    ASSERT_NO_FATAL_FAILURE(CancelWhileTheCommitAnswerIsLost());
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{
                  "OnPostComplete 0x84140100 No answer to the commit came from the server"});
    ExpectTheNextRejoinToCountTheOwnCommit();
}

// As above, but another user's post is announced while the rejoin's answer is
// on its way: the rejoin takes the own commit, and the other user's step,
// which came after the version the server answered, stays counted.
TEST_F(ServerCommunicationPostTest, APostAnnouncedDuringTheRejoinStaysCountedAfterTheOwnCommit) {
    ASSERT_NO_FATAL_FAILURE(CancelWhileTheCommitAnswerIsLost());
    Stand().Command(R"({"cmd": "refuse_connections", "on": false})");
    // The rejoin's answer is held after the server read its version.
    Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "withhold"})");
    facade->Reconnect();
    ASSERT_TRUE(WaitUntil([&] {
        return Stand().Control(R"({"cmd": "held"})").find("\"type\": 2") != std::string::npos;
    }));
    Stand().Command(R"({"cmd": "bump_version", "session_id": )" + std::to_string(session) + "}");
    AnnounceAnotherUsersPost(2);
    Stand().Command(R"({"cmd": "release", "type": 2})");
    ASSERT_TRUE(WaitForSink("OnResetProgress", 10000));
    ASSERT_TRUE(WaitIdle(8000));
    Pump(100);
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
    EXPECT_TRUE(facade->IsLoggedOn());
    EXPECT_EQ(facade->GetSessionVersion(), 2);
}

// The link drops while the commit's answer is on its way; the rejoin finds the
// session one version on and the post asks for its answer again, which the
// server withholds too. The user cancels all work: the post cannot know what
// the server did and says so once, and the step the rejoin could not explain
// ends the logon; nothing waits for ever on the way, nor for the cancel's
// time-out: the logon's end, told from inside the cancel, cancels once more.
TEST_F(ServerCommunicationPostTest, ACancelWhileTheAnswerIsAskedAgainEndsThePostOnce) {
    ScopedNetworkPrefs prefs;
    prefs->m_postCompleteRspTimeout = 60;
    prefs->m_srvrRspTimeout = 1;
    // The waits below end long before the cancel's own time-out could.
    prefs->m_srvrCancelTimeout = 600;
    ASSERT_NO_FATAL_FAILURE(PostWithTheCommitAnswerWithheldAcrossADrop());
    facade->CancelAllRequests(CVsmMsg::Allocate(MSG_CANCEL_ALL_TRANSACTIONS, 16));
    ASSERT_TRUE(WaitForSink("OnConnectionLost", 10000));
    ASSERT_TRUE(WaitIdle(8000));
    Pump(100);
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{
                  "OnPostComplete 0x84140100 No answer to the commit came from the server"});
    EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
              std::vector<std::string>{"OnConnectionLost 0x8804012D"});
    EXPECT_NE(Store().find("\"version\": 1"), std::string::npos) << Store();
}

// As above, but the link drops again while the answer is asked again and the
// next attempt fails: the user's cancel ends the post without its answer, and
// the step the first rejoin found is left to the next rejoin, which counts it
// as the own commit, rather than ending the logon while the link is down.
TEST_F(ServerCommunicationPostTest, ACancelAfterAFailedReconnectLeavesTheStepToTheNextRejoin) {
    ScopedNetworkPrefs prefs;
    prefs->m_postCompleteRspTimeout = 60;
    ASSERT_NO_FATAL_FAILURE(PostWithTheCommitAnswerWithheldAcrossADrop());
    Stand().Command(R"({"cmd": "refuse_connections", "on": true})");
    Stand().Command(R"({"cmd": "drop"})");
    ASSERT_TRUE(WaitForSink("OnReconnectFailed", 10000));
    facade->CancelAllRequests(CVsmMsg::Allocate(MSG_CANCEL_ALL_TRANSACTIONS, 16));
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{
                  "OnPostComplete 0x84140100 No answer to the commit came from the server"});
    ExpectTheNextRejoinToCountTheOwnCommit();
}

// The link goes while the commit is answered. A commit the server applied
// before the link went is this client's own step of the session's version:
// the rejoin takes it, the post is reported committed and the logon stays. A
// post of another user in the gap is a change this copy missed, and ends the
// logon whenever it shows: at once, or once the post's own commit is known.
struct CommitLinkLoss {
    const char* name;
    const char* drop;  // when the stand-in closes the link: "before" or "after" the commit
    bool otherPosted;  // another user's post moved the session on meanwhile
    bool revisionLost; // the logon ends with the session's revision
};

void PrintTo(const CommitLinkLoss& c, std::ostream* out) {
    *out << c.name;
}

class ServerCommunicationCommitLinkLossTest : public ServerCommunicationPostTest,
                                              public ::testing::WithParamInterface<CommitLinkLoss> {
};

TEST_P(ServerCommunicationCommitLinkLossTest, ThePostIsReportedByWhatTheServerDid) {
    const CommitLinkLoss& c = GetParam();
    // Only the lost link ends the wait for the commit's answer.
    GetNetworkPrefs()->m_postCompleteRspTimeout = 60;
    ASSERT_TRUE(JoinWithUpdates());
    if (c.otherPosted)
        Stand().Command(R"({"cmd": "bump_version", "session_id": )" + std::to_string(session) +
                        "}");
    Stand().Command(std::string(R"({"cmd": "commit_answers", "drop_link": ")") + c.drop + "\"}");
    Post(WritePost());
    ASSERT_TRUE(WaitForSink("OnReconnecting", 10000));
    if (c.revisionLost) {
        ASSERT_TRUE(WaitForSink("OnConnectionLost", 15000));
        EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
                  std::vector<std::string>{"OnConnectionLost 0x8804012D"});
    } else {
        ASSERT_TRUE(WaitForSink("OnPostComplete", 15000));
        ASSERT_TRUE(WaitIdle(8000));
        Pump(100);
        EXPECT_EQ(sink.log.Matching("OnPostComplete"),
                  std::vector<std::string>{"OnPostComplete 0x0 "});
        EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
        EXPECT_TRUE(facade->IsLoggedOn());
        EXPECT_EQ(facade->GetSessionVersion(), 1);
    }
    // Committed once, whatever the client was told.
    const std::string version = c.otherPosted ? "\"version\": 2" : "\"version\": 1";
    EXPECT_NE(Store().find(version), std::string::npos) << Store();
    EXPECT_EQ(Committed(kTake), take);
    // A post the server committed is never reported failed.
    for (const std::string& line : sink.log.Matching("OnPostComplete"))
        EXPECT_EQ(line, "OnPostComplete 0x0 ");
}

// Another user's post is announced while the copy's own commit is still
// unsettled: the announced version may already hold that commit, so taken
// whole it counts the own commit twice and ends the logon for nothing. A change
// missed while the link was down still ends it.
class ServerCommunicationUnsettledAnnouncementTest : public ServerCommunicationPostTest,
                                                     public ::testing::WithParamInterface<bool> {};

TEST_P(ServerCommunicationUnsettledAnnouncementTest, CountsTheOwnCommitOnce) {
    const bool missed = GetParam();
    // The resent commit's answer is withheld: its time-out makes one more
    // rejoin, and the answer after it settles the post.
    GetNetworkPrefs()->m_postCompleteRspTimeout = 2;
    ASSERT_TRUE(JoinWithUpdates());
    const std::string bump =
        R"({"cmd": "bump_version", "session_id": )" + std::to_string(session) + "}";
    if (missed)
        Stand().Command(bump);
    Stand().Command(R"({"cmd": "commit_answers", "drop_link": "after", "withhold": 1})");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) >= 2; }));
    Stand().Command(bump);
    const int32_t version = missed ? 3 : 2;
    ASSERT_NO_FATAL_FAILURE(AnnounceAnotherUsersPost(version));
    ExpectPostedThenLogon(missed, version);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerCommunicationUnsettledAnnouncementTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AChangeMissedBeforeThePost" : "OnlyTheOwnCommit";
                         });

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerCommunicationCommitLinkLossTest,
    ::testing::Values(CommitLinkLoss{"OwnCommitAppliedBeforeTheLoss", "after", false, false},
                      CommitLinkLoss{"CommitNeverArrived", "before", false, false},
                      CommitLinkLoss{"AnotherPostThenOwnCommitAfter", "before", true, true},
                      CommitLinkLoss{"AnotherPostAndOwnCommitBefore", "after", true, true}),
    [](const ::testing::TestParamInfo<CommitLinkLoss>& info) { return info.param.name; });

// Another user's post is announced while the own commit's answer is still on
// its way: the announced version already holds the own commit, which the
// answer counts once more. Taken whole, the double count hides a change missed
// when the link then drops; counted as one step, the rejoin sees the gap.
class ServerCommunicationAnnouncedBeforeTheAnswerTest : public ServerCommunicationPostTest,
                                                        public ::testing::WithParamInterface<bool> {
};

TEST_P(ServerCommunicationAnnouncedBeforeTheAnswerTest, AMissedChangeStillEndsTheLogon) {
    const bool missed = GetParam();
    // Only the dropped link ends the wait for the commit's answer.
    GetNetworkPrefs()->m_postCompleteRspTimeout = 60;
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "commit_answers", "withhold": 1})");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return Store().find("\"version\": 1") != std::string::npos; }));
    const std::string bump =
        R"({"cmd": "bump_version", "session_id": )" + std::to_string(session) + "}";
    Stand().Command(bump);
    ASSERT_NO_FATAL_FAILURE(AnnounceAnotherUsersPost(2));
    ASSERT_TRUE(WaitUntil([&] { return facade->GetSessionVersion() != 0; }));
    if (missed)
        Stand().Command(bump);
    Stand().Command(R"({"cmd": "drop"})");
    ExpectPostedThenLogon(missed, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerCommunicationAnnouncedBeforeTheAnswerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AChangeMissedWhileTheLinkWasDown"
                                               : "NothingMissed";
                         });

// The stand-in dies (SIGKILL) in the middle of a post, with production-like
// time-outs scaled down: no step waits its time-out on the dead link, the
// host hears at once that the link is gone and when the next attempt comes,
// the post is never reported committed, and a Logoff ends it with its report.
class ServerCommunicationKilledServerTest : public ServerCommunicationPostTest,
                                            public ::testing::WithParamInterface<bool> {
protected:
    // The test's own stand-in with ann's account, a session joined with its
    // updates, and a post under way (in its commit, or in an upload that
    // hangs); then the stand-in is killed. False when a step failed.
    bool KillUnderARunningPost(DevServer& own) {
        if (!own.IsRunning())
            return false;
        own.Command(R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
        m_ownStand = &own;
        ConfigureClient(own.Port());
        auto prefs = GetNetworkPrefs();
        prefs->m_srvrRspTimeout = 120;
        prefs->m_cntlMsgRspTimeout = 120;
        prefs->m_pingFrequency = 40;
        prefs->m_pingRspTimeout = 40;
        prefs->m_postCompleteRspTimeout = 240;
        prefs->m_mediadRspTimeout = 120;
        prefs->m_ftpRetries = 2;
        if (!JoinWithUpdates())
            return false;
        if (GetParam()) {
            Stand().Command(R"({"cmd": "commit_answers", "withhold": -1})");
            Post(WritePost());
            if (!WaitUntil([&] { return RequestsOfType(45) >= 1; }))
                return false;
        } else {
            Stand().Command(R"({"cmd": "media_faults", "stall_data": true})");
            Post(WritePost());
            if (!WaitUntil([&] { return Uploads() > 0; }, 10000))
                return false;
        }
        own.Kill();
        return true;
    }
    void TearDown() override {
        m_ownStand = nullptr;
        ServerCommunicationPostTest::TearDown();
    }
};

TEST_P(ServerCommunicationKilledServerTest, TheHostIsToldAtOnceAndThePostWaitsForTheReconnect) {
    DevServer own;
    ASSERT_TRUE(KillUnderARunningPost(own));
    // Well inside every time-out above, with room for a starved machine.
    ASSERT_TRUE(WaitForSink("OnReconnectFailed", 30000));
    EXPECT_EQ(facade->GetReconnectFailure(), "The server cannot be reached.");
    EXPECT_EQ(sink.log.Matching("OnReconnecting").size(), 1u);
    EXPECT_TRUE(sink.log.Matching("OnPostComplete").empty());
    // The status bar shows why the post's progress stands still.
    EXPECT_EQ(CProgressHandler::GetInstance()->GetStatusText().first, "Waiting to reconnect...");
    facade->Logoff();
    ASSERT_TRUE(WaitForSink("OnPostComplete", 30000));
    for (const std::string& line : sink.log.Matching("OnPostComplete"))
        EXPECT_NE(line, "OnPostComplete 0x0 ");
}

// Started again on its port, the server answers but has forgotten the
// session: the user's next attempt logs on and is refused the rejoin. That is
// final: the post ends with its report (never as committed), and the sink
// learns why the connection is gone instead of counting down again.
TEST_P(ServerCommunicationKilledServerTest, AServerStartedAgainWithoutTheSessionEndsThePost) {
    DevServer own;
    ASSERT_TRUE(KillUnderARunningPost(own));
    // Inside the 120-s time-outs, with room for a starved machine.
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 60000));
    ASSERT_TRUE(own.Restart());
    own.Command(R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    facade->Reconnect();
    ASSERT_TRUE(WaitForSink("OnPostComplete", 60000));
    for (const std::string& line : sink.log.Matching("OnPostComplete"))
        EXPECT_NE(line, "OnPostComplete 0x0 ");
    // The post's report and the lost connection come in either order.
    ASSERT_TRUE(WaitForSink("OnConnectionLost", 60000));
    EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
              std::vector<std::string>{"OnConnectionLost 0x88040100"});
    EXPECT_EQ(sink.log.Matching("OnReconnectFailed").size(), 1u) << "no second countdown";
    EXPECT_EQ(facade->GetReconnectFailure(), "The server no longer knows this session.");
    EXPECT_TRUE(WaitUntil([this] { return !Handler().IsBusy() && !Handler().IsBlocked(); }));
}

// Started again on its port, the server still holds the session (as a server
// that keeps its sessions on disk does): the next attempt rejoins and the post
// goes on to its end. Its report is the server's word: done only when the
// session holds the post, never a countdown that repeats.
TEST_P(ServerCommunicationKilledServerTest, AServerStartedAgainWithTheSessionFinishesThePost) {
    DevServer own;
    ASSERT_TRUE(KillUnderARunningPost(own));
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 60000));
    ASSERT_TRUE(own.Restart());
    own.Command(R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    const std::string added =
        own.Control(R"({"cmd": "add_session", "name": "Take 1", "users": [[7, "ann"]]})");
    ASSERT_NE(added.find("\"session_id\": " + std::to_string(session)), std::string::npos) << added;
    facade->Reconnect();
    ASSERT_TRUE(WaitForSink("OnPostComplete", 90000));
    ASSERT_TRUE(WaitUntil([this] { return !Handler().IsBusy() && !Handler().IsBlocked(); }));
    const std::vector<std::string> reports = sink.log.Matching("OnPostComplete");
    ASSERT_EQ(reports.size(), 1u);
    const bool holdsThePost = Store().find("\"version\": 1") != std::string::npos;
    EXPECT_EQ(holdsThePost, reports[0] == "OnPostComplete 0x0 ") << reports[0] << Store();
    EXPECT_EQ(sink.log.Matching("OnReconnectFailed").size(), 1u) << "no second countdown";
    EXPECT_EQ(facade->GetReconnectFailure(), "");
    EXPECT_TRUE(facade->IsLoggedOn());
    if (!GetParam()) {
        EXPECT_EQ(reports[0], "OnPostComplete 0x0 ") << "an upload starts again and ends";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerCommunicationKilledServerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DuringTheCommit" : "DuringAnUpload";
                         });

} // namespace
} // namespace vsm::test
