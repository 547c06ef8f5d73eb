// A post through the facade's receiver against the stand-in: the spool pair
// committed to the session's store, the commit's answer withheld, cancels, and
// failing uploads retried before one report.
#include "tests/transport/FacadeFixture.h"

#include "tests/support/Hex.h"
#include "tests/support/TempFolder.h"
#include "tests/transport/SamplePost.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        // The base must be set up before the preferences are changed. The short timeouts let
        // withheld answers run out within the tests' waits, and zero retries make a failed upload
        // final at once.
        FacadeFixture::SetUp();
        auto prefs = GetNetworkPrefs();
        prefs->m_postCompleteRspTimeout = 1;
        prefs->m_ftpRetries = 0;
        prefs->m_mediadRspTimeout = 2;
    }
    void TearDown() override {
        Stand().Command(R"({"cmd": "commit_answers", "withhold": 0})");
        Stand().Command(R"({"cmd": "media_faults"})");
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
        // The id is kept in the member because Store, Committed and RequestsOfType all read it;
        // zero or less means the join failed.
        session = JoinNewSession();
        if (session <= 0)
            return false;
        facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
        return WaitUntil([&] { return facade->IsReceivingSessionUpdates(); });
    }
    void Post(const std::pair<std::string, std::string>& spool) {
        // The 3088 bytes are 16 followed by three text fields of 1024 each, at offsets 16, 1040
        // and 2064. strncpy fills the rest of its 1023 bytes with zeros, so a shorter text ends
        // inside its field.
        CVsmMsg* block = CVsmMsg::Allocate(MSG_POST, 3088);
        auto* bytes = reinterpret_cast<char*>(block);
        std::strncpy(bytes + 16, spool.first.c_str(), 1023);
        std::strncpy(bytes + 1040, spool.second.c_str(), 1023);
        std::strncpy(bytes + 2064, "take two", 1023);
        facade->Post(block);
    }
    // Turns the thrown refusal code into a return value, so 0 means the cancel was accepted.
    int32_t CancelBroadcast() {
        try {
            facade->CancelBroadcast(CVsmMsg::Allocate(MSG_CANCEL_POST, 16));
        } catch (int32_t code) {
            return code;
        }
        return 0;
    }
    std::string Store() {
        return Stand().Control(R"({"cmd": "session_store", "session_id": )" +
                               std::to_string(session) + "}");
    }
    std::string Committed(const CId& id) {
        const std::string path =
            Stand().Folder() + "/media/session-" + std::to_string(session) + "/" + id.ToHexString();
        // The word missing keeps an absent file apart from a committed file of zero length, which
        // reads as an empty string.
        return std::filesystem::exists(path) ? readFile(path) : std::string("missing");
    }
    // This method hides the base method of the same name, so the call has to be qualified.
    int RequestsOfType(int32_t type) { return FacadeFixture::RequestsOfType(type, session); }

    SamplePost sample;
    // These references point into sample, which must stay declared before them so that it is
    // constructed first.
    const std::string& take = sample.take;
    const std::string& flagged = sample.flagged;
    TempFolder media;
    int32_t session = -1;
};

TEST_F(ServerCommunicationPostTest, APostedSpoolPairIsCommittedToTheSession) {
    ASSERT_TRUE(JoinWithUpdates());
    const auto spool = WritePost();
    Post(spool);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    // The poster (user 7) is told it holds what the post created and kept,
    // before the post completes.
    const std::string held =
        "OnSetOwnership 00000002" + kUpdated.ToHexString() + kCustom.ToHexString() + " 7";
    // The whole log is compared, so an additional or repeated callback fails the test as well as a
    // wrong order.
    EXPECT_EQ(sink.log.Lines(),
              (std::vector<std::string>{"OnPostStart", held, "OnPostComplete 0x0 "}));
    EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
    const std::string store = Store();
    EXPECT_NE(store.find("\"version\": 1"), std::string::npos) << store;
    // kCreated must not appear in the store, just as it is absent from the ownership line above,
    // which names only kUpdated and kCustom.
    EXPECT_EQ(store.find(kCreated.ToHexString()), std::string::npos) << store;
    // The store's text shows stream contents as lower-case hex, so the expected words are
    // converted before searching.
    EXPECT_NE(store.find(LowerHex("second")), std::string::npos) << store;
    EXPECT_NE(store.find(LowerHex("custom stream")), std::string::npos) << store;
    EXPECT_EQ(Committed(kTake), take);
    EXPECT_EQ(Committed(kFlagged), flagged);
    EXPECT_EQ(Committed(kEmpty), "");
    // A successful post leaves both spool files on disk.
    EXPECT_TRUE(std::filesystem::exists(spool.first));
    EXPECT_TRUE(std::filesystem::exists(spool.second));
}

TEST_F(ServerCommunicationPostTest, AWithheldCommitAnswerIsAskedForOnceMore) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "commit_answers", "withhold": 1})");
    Post(WritePost());
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sink.log.Matching("OnPostComplete"), std::vector<std::string>{"OnPostComplete 0x0 "});
    // A single type 44 request next to two of type 45 shows that only the last step was repeated,
    // not the whole post. Version 1 below shows that asking twice still commits once.
    EXPECT_EQ(RequestsOfType(44), 1);
    EXPECT_EQ(RequestsOfType(45), 2);
    EXPECT_NE(Store().find("\"version\": 1"), std::string::npos) << Store();
}

TEST_F(ServerCommunicationPostTest, ACancelDuringTheCommitIsRefusedAndTheCommitReported) {
    ASSERT_TRUE(JoinWithUpdates());
    // The longer timeout widens the gap between the first commit request and its repeat, which is
    // when the cancel has to arrive.
    GetNetworkPrefs()->m_postCompleteRspTimeout = 2;
    Stand().Command(R"({"cmd": "commit_answers", "withhold": 1})");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 1; }, 10000));
    // Codes are thrown as signed values, so the result is cast to unsigned to compare it with the
    // hex literal.
    EXPECT_EQ(static_cast<uint32_t>(CancelBroadcast()), 0x8804010Fu);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    EXPECT_EQ(sink.log.Matching("OnPostComplete"), std::vector<std::string>{"OnPostComplete 0x0 "});
}

TEST_F(ServerCommunicationPostTest, ACancelBeforeTheTicketEndsThePostUncommitted) {
    ASSERT_TRUE(JoinWithUpdates());
    // Withholding the type 44 answer holds the post at its first request, so the cancel arrives
    // before any type 45 request is sent.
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

TEST_F(ServerCommunicationPostTest, ACancelMidUploadCommitsNothing) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "media_faults", "completion": "withhold"})");
    Post(WritePost());
    // STOR is the FTP command that starts an upload. Waiting for it places the cancel inside a
    // transfer, which cannot finish because its completion is withheld.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Stand().Control(R"({"cmd": "media_report"})").find("STOR") != std::string::npos;
        },
        10000));
    EXPECT_EQ(CancelBroadcast(), 0);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    // A type 45 request is still sent after this cancel, unlike after a cancel before the ticket,
    // yet the store stays at version 0. It is waited for separately because OnPostComplete may be
    // logged first.
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(45) == 1; }, 10000));
    ASSERT_TRUE(WaitIdle(10000));
    EXPECT_EQ(sink.log.Matching("OnPostComplete"),
              std::vector<std::string>{"OnPostComplete 0x40103 Cancelled"});
    EXPECT_NE(Store().find("\"version\": 0"), std::string::npos) << Store();
}

TEST_F(ServerCommunicationPostTest, UploadsThatAlwaysFailAreRetriedThenReportedOnce) {
    ASSERT_TRUE(JoinWithUpdates());
    // Overrides the zero set in SetUp, so that the failed upload is tried again.
    GetNetworkPrefs()->m_ftpRetries = 2;
    Stand().Command(R"({"cmd": "media_faults", "completion": "fail"})");
    const auto spool = WritePost();
    Post(spool);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 15000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sink.log.Matching("OnPostComplete").size(), 1u);
    EXPECT_NE(sink.log.Matching("OnPostComplete").front(), "OnPostComplete 0x0 ");
    // One first attempt and two retries make three type 44 requests, so each attempt starts with a
    // new one. Only the last failure reaches the sink.
    EXPECT_EQ(RequestsOfType(44), 3);
    EXPECT_NE(Store().find("\"version\": 0"), std::string::npos) << Store();
    // The spool pair also survives a post that failed for good.
    EXPECT_TRUE(std::filesystem::exists(spool.first));
    EXPECT_TRUE(std::filesystem::exists(spool.second));
}

} // namespace
} // namespace vsm::test
