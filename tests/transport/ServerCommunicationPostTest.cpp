// A post through the facade's receiver against the stand-in: the spool pair
// committed to the session's store, the commit's answer withheld, cancels, and
// failing uploads retried before one report.
#include "tests/transport/FacadeFixture.h"

#include "foundation/InternalClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "persistence/PostSpool.h"
#include "tests/support/Hex.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/TransferBytes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vsm::test {
namespace {

const CId kCreated(0xC1, 0, 0, 1);
const CId kUpdated(0xC2, 0, 0, 2);
const CId kCustom(0xC3, 0, 0, 3);
const CId kCustomType(0x7E, 0, 0, 7);
const CId kTake(0xA1, 0, 0, 1);
const CId kFlagged(0xA2, 0, 0, 2);
const CId kEmpty(0xA3, 0, 0, 3);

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
        Stand().Command(R"({"cmd": "media_faults"})");
        auto prefs = GetNetworkPrefs();
        prefs->m_postCompleteRspTimeout = 300;
        prefs->m_ftpRetries = 2;
        prefs->m_mediadRspTimeout = 45;
        FacadeFixture::TearDown();
    }

    // The library's post: a created object with its stream, an update, a
    // delete, a custom-type object, and three media (one flagged, one
    // empty); written, kept and closed in the private temporary folder.
    std::pair<std::string, std::string> WritePost() {
        CPostSpool post;
        auto object = [&](const CId& id, int32_t kind, const std::string& stream, const CId& type) {
            CPersistentMemoryBuffer data(64);
            data.Write(stream.data(), 1, static_cast<uint32_t>(stream.size()));
            CSpoolObject record;
            record.m_objectId = id;
            record.m_classId =
                type == CId::NoId() ? CId(0xC1A55, 0, 0, 1) : INTERNAL_CLSID_VESMAR_CUSTOM;
            record.m_dataType = type;
            record.m_type = kind;
            record.m_data = kind == DATA_DELETE ? nullptr : &data;
            EXPECT_EQ(post.WriteRecord(record), 0);
        };
        object(kCreated, DATA_CREATE_START, "created stream", CId::NoId());
        object(kUpdated, DATA_CREATE_START, "first", CId::NoId());
        object(kUpdated, DATA_UPDATE, "second", CId::NoId());
        object(kCreated, DATA_DELETE, "", CId::NoId());
        object(kCustom, DATA_CREATE_START, "custom stream", kCustomType);
        for (const auto& [id, bytes, flagged] :
             {std::tuple{kTake, take, false}, {kFlagged, flagged, true}, {kEmpty, "", false}}) {
            const std::string path = media.file(id.ToHexString() + ".wav");
            writeFile(path, bytes);
            CSpoolObject record;
            record.m_objectId = id;
            record.m_type = DATA_SPOOL_MEDIA_FILE;
            record.m_mediaFileName = "take.wav";
            record.m_mediaFilePath = path;
            record.m_flags = flagged ? 1 : 0;
            EXPECT_EQ(post.WriteRecord(record), 0);
        }
        post.Keep();
        post.Close();
        return {post.GetChangeSpoolPath(), post.GetMediaSpoolPath()};
    }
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
        return std::filesystem::exists(path) ? readFile(path) : std::string("missing");
    }
    int RequestsOfType(int32_t type) { return FacadeFixture::RequestsOfType(type, session); }

    const std::string take = RandomBytes(200000, 1);
    const std::string flagged = RandomBytes(333, 2);
    TempFolder media;
    int32_t session = -1;
};

TEST_F(ServerCommunicationPostTest, APostedSpoolPairIsCommittedToTheSession) {
    ASSERT_TRUE(JoinWithUpdates());
    const auto spool = WritePost();
    Post(spool);
    ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
    EXPECT_EQ(sink.log.Lines(), (std::vector<std::string>{"OnPostStart", "OnPostComplete 0x0 "}));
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

TEST_F(ServerCommunicationPostTest, ACancelMidUploadCommitsNothing) {
    ASSERT_TRUE(JoinWithUpdates());
    Stand().Command(R"({"cmd": "media_faults", "completion": "withhold"})");
    Post(WritePost());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Stand().Control(R"({"cmd": "media_report"})").find("STOR") != std::string::npos;
        },
        10000));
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

} // namespace
} // namespace vsm::test
