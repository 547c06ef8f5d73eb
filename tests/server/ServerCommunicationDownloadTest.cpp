// Downloads through the facade's receivers against the stand-in: a reload's
// whole-session spool against the stand-in's store, media requests merged while
// paused, and media listings reordered, short and with an extra name.
#include "tests/server/FacadeFixture.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "foundation/StreamOperators.h"
#include "persistence/PostSpool.h"
#include "persistence/SpoolObjAdaptor.h"
#include "server/FacadeHooks.h"
#include "tests/support/Hex.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vsm::test {
namespace {

const CId kDownloadedClass(0xC1A55, 0, 0, 1);

class ServerCommunicationDownloadTest : public FacadeFixture {
protected:
    void SetUp() override {
        FacadeFixture::SetUp();
        SetFacadeHooks(nullptr);
        GetNetworkPrefs()->m_mediadRspTimeout = 2;
        session = JoinNewSession();
        ASSERT_GT(session, 0);
        facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
        ASSERT_TRUE(WaitUntil([&] { return facade->IsReceivingSessionUpdates(); }));
        sink.log.Clear();
    }
    void TearDown() override {
        // The prefs are reached through a global function and outlive the test, so 45 replaces the
        // 2 from SetUp before other tests run.
        GetNetworkPrefs()->m_mediadRspTimeout = 45;
        FacadeFixture::TearDown();
    }

    // Commits created objects to the session's store through a post.
    void PostObjects(const std::vector<std::pair<CId, std::string>>& objects) {
        CPostSpool post;
        for (const auto& [id, stream] : objects) {
            // The record points at this local buffer, so WriteRecord has to run in the same pass
            // of the loop, while the buffer still exists.
            CPersistentMemoryBuffer data(64);
            data.Write(stream.data(), 1, static_cast<uint32_t>(stream.size()));
            CSpoolObject record;
            record.m_objectId = id;
            record.m_classId = kDownloadedClass;
            record.m_type = DATA_CREATE_START;
            record.m_data = &data;
            ASSERT_EQ(post.WriteRecord(record), 0);
        }
        post.Keep();
        post.Close();
        CVsmMsg* block = CVsmMsg::Allocate(MSG_POST, 3088);
        // The message carries paths, not the data. A 16-byte header is followed by 1024-byte
        // slots: the change spool's path at 16, the media spool's at 16 + 1024 = 1040. The 3088
        // bytes allocated are 16 + 3 * 1024, and copying at most 1023 characters keeps a path
        // inside its slot.
        auto* bytes = reinterpret_cast<char*>(block);
        std::strncpy(bytes + 16, post.GetChangeSpoolPath().c_str(), 1023);
        std::strncpy(bytes + 1040, post.GetMediaSpoolPath().c_str(), 1023);
        facade->Post(block);
        ASSERT_TRUE(WaitForSink("OnPostComplete", 10000));
        ASSERT_TRUE(WaitIdle());
        sink.log.Clear();
    }
    // A media file the session holds committed on the media server.
    void Commit(const CId& media, const std::string& bytes) {
        const std::string folder = Stand().Folder() + "/media/session-" + std::to_string(session);
        std::filesystem::create_directories(folder);
        writeFile(folder + "/" + media.ToHexString(), bytes);
    }
    void RequestMedia(const CId& media, int32_t renderClass) {
        FacadeFixture::RequestMedia(media, renderClass, Target(media));
    }
    void Pause(bool pause) {
        CVsmMsg* block = CVsmMsg::Allocate(MSG_PAUSE, 20);
        reinterpret_cast<uint8_t*>(block)[16] = pause ? 1 : 0;
        facade->Pause(block);
    }
    std::string Target(const CId& media) const { return local.file(media.ToHexString() + ".wav"); }
    TempFolder local;
    int32_t session = -1;
};

TEST_F(ServerCommunicationDownloadTest, AReloadHandsTheStandInsStoreAsOneSpool) {
    const CId first(0x0B, 0, 0, 1), second(0x0B, 0, 0, 2);
    PostObjects({{first, "first stream"}, {second, "second, longer stream"}});
    facade->ReloadProject(CVsmMsg::Allocate(MSG_RELOAD_PROJECT, 16));
    ASSERT_TRUE(WaitForSink("OnDownloadEnd", 10000));
    const std::vector<std::string> lines = sink.log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "OnDownloadStart 0");
    EXPECT_EQ(lines[2], "OnDownloadEnd 0");
    ASSERT_EQ(lines[1].rfind("OnDataDownloaded ", 0), 0u);
    // The prefix is 17 characters long and two more follow the path, hence 19 off the length: a
    // line of 60 characters holds a path of 41.
    const std::string path = lines[1].substr(17, lines[1].size() - 19);

    const std::string store = Stand().Control(R"({"cmd": "session_store", "session_id": )" +
                                              std::to_string(session) + "}");
    CSpoolFile spool(path, CSpoolFile::MODE_READ);
    ASSERT_EQ(spool.GetRecordCount(), 2);
    CSpoolObjAdaptor adaptor(&spool);
    for (int32_t i = 0; i < spool.GetRecordCount(); ++i) {
        CSpoolObject record;
        ASSERT_EQ(adaptor.ReadRecord(record), 0);
        ASSERT_NE(record.m_data, nullptr);
        // The caller owns the buffer ReadRecord hands out. Its bytes are copied by length, not as
        // a C string, before the buffer is deleted.
        const auto* bytes = static_cast<const char*>(record.m_data->GetBuffer());
        const std::string data(bytes, bytes + record.m_data->GetSize());
        delete record.m_data;
        EXPECT_NE(store.find(record.m_objectId.ToHexString()), std::string::npos) << store;
        EXPECT_NE(store.find(LowerHex(data)), std::string::npos) << data;
    }
}

TEST_F(ServerCommunicationDownloadTest, MediaRequestsMadeWhilePausedBecomeOneDownload) {
    const CId a(0x3ED1A, 0, 0, 1), b(0x3ED1A, 0, 0, 2);
    Commit(a, "alpha media");
    Commit(b, std::string(100000, 'b'));
    Pause(true);
    RequestMedia(a, 2);
    RequestMedia(b, 3);
    // Both requests are waiting by now; resuming sends one request of type 46 for the pair. The
    // render classes 2 and 3 must still come back with their own media.
    Pause(false);
    ASSERT_TRUE(WaitForSink("OnDownloadEnd", 10000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(RequestsOfType(46, session), 1);
    EXPECT_EQ(sink.log.Matching("OnMediaDownloaded"),
              (std::vector<std::string>{Line("OnMediaDownloaded", Asset(a), 2),
                                        Line("OnMediaDownloaded", Asset(b), 3)}));
    EXPECT_EQ(readFile(Target(a)), "alpha media");
    EXPECT_EQ(readFile(Target(b)), std::string(100000, 'b'));
}

TEST_F(ServerCommunicationDownloadTest, ListingsReorderedShortOrWithAnExtraNameStillPairByName) {
    const CId a(0x3ED1A, 0, 0, 3), b(0x3ED1A, 0, 0, 4);
    Commit(a, "first");
    Commit(b, "second");
    struct Case {
        const char* name;
        const char* listing;
        std::vector<std::string> reports;
    };
    // The reversed listing makes b's report come before a's, and the extra name gives no report.
    // With entry 0 omitted, a fails with 0x88040118, while b, now the first entry, must still
    // receive its own bytes and not be taken for a.
    const std::vector<Case> cases = {
        {"reordered, with an extra name",
         R"({"cmd": "download_listing", "reverse": true, "extra": "ffffffffffffffffffffffffffffffff", "extra_size": 4})",
         {Line("OnMediaDownloaded", Asset(b), 1), Line("OnMediaDownloaded", Asset(a), 1)}},
        {"one left out",
         R"({"cmd": "download_listing", "omit": 0})",
         {Line("OnMediaDownloadFailed", Asset(a), 1, "0x88040118", ""),
          Line("OnMediaDownloaded", Asset(b), 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.log.Clear();
        // Files from the previous case would satisfy the content check. In the first pass there is
        // nothing to remove, which remove accepts.
        std::filesystem::remove(Target(a));
        std::filesystem::remove(Target(b));
        Stand().Command(c.listing);
        Pause(true);
        RequestMedia(a, 1);
        RequestMedia(b, 1);
        Pause(false);
        ASSERT_TRUE(WaitForSink("OnDownloadEnd", 10000));
        ASSERT_TRUE(WaitIdle());
        std::vector<std::string> reports = sink.log.Matching("OnMedia");
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(readFile(Target(b)), "second");
    }
}

} // namespace
} // namespace vsm::test
