// Posting the local changes: the spool pair the post message names, and what
// the post-complete command does with it.
#include "channel/VsmMsgCodes.h"
#include "commands/DataNotificationCmd.h"
#include "commands/PostCompleteCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentFile.h"
#include "foundation/SpoolFile.h"
#include "foundation/VsmSessionInfo.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"
#include "objectmodel/VsmArrangement.h"
#include "objectmodel/VsmObjectFactories.h"
#include "persistence/MediaUploadDescriptor.h"
#include "persistence/PostSpool.h"
#include "persistence/PropertyIds.h"
#include "persistence/SpoolObjAdaptor.h"
#include "platform/UserFolders.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/services/FacadeFixture.h"
#include "tests/services/RecordingNotifications.h"
#include "tests/support/Eventually.h"
#include "tests/support/FailingAllocation.h"
#include "tests/support/FullDisk.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/TempFolder.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vsm::test;

namespace {

// Post messages the stand-in control application has taken.
std::atomic<int> g_postMessages{0};

struct Head {
    int32_t type;
    CId objectId;
    CId parentId;
    bool operator==(const Head&) const = default;
};

void PrintTo(const Head& head, std::ostream* out) {
    *out << static_cast<char>(head.type) << " " << head.objectId.ToString() << " under "
         << head.parentId.ToString();
}

// A track whose stream cannot be written: the post's walk throws there.
class UnsavableTrack : public CVqsTrack {
public:
    void PreSave() override { throw std::runtime_error("stream not written"); }
};

class PostTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        EnterStudio();
        m_services->SetNotifications(&m_host);
        // The library is its own peer: the post-complete block a test sends
        // reaches the facade through the host's loop.
        IMessenger* messenger = IMessenger::GetMessenger();
        messenger->SetRemoteWnd(messenger->GetLocalWnd());
        // The library stands in for the control application, which takes
        // the post message.
        messenger->RegisterForMsg(MSG_POST, HANDLER_SERVER_COMMUNICATION,
                                  MsgCallback(+[](CVsmMsg* block) -> int32_t {
                                      ++g_postMessages;
                                      CVsmMsg::Free(block);
                                      return VSM_OK;
                                  }));
        m_project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
        m_services->SetActiveProject(m_project->GetObjectId());
        m_arrangement = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        m_track = MakeUnder(m_arrangement, INTERNAL_CLSID_VESMAR_TRACK);
        for (CVqsObject* object : Objects())
            object->MarkNew();
    }

    std::vector<CVqsObject*> Objects() const { return {m_project, m_arrangement, m_track}; }

    // The record heads of the change spool the post message named; the files
    // stay on disk.
    std::vector<Head> PostedHeads() {
        CPostSpool spool(m_services->GetPostedChangeSpool(), m_services->GetPostedMediaSpool());
        spool.Keep();
        spool.BeginReadRecords();
        std::vector<Head> heads;
        CSpoolObject record;
        while (spool.HasMoreRecords() && spool.ReadRecord(record) == VSM_OK)
            heads.push_back({record.m_type, record.m_objectId, record.m_parentId});
        return heads;
    }

    // The control application's answer naming the spool pair, received and run.
    void Complete(int32_t result, const std::string& text, const std::string& changeSpool,
                  const std::string& mediaSpool) {
        CPostSpool named(changeSpool, mediaSpool);
        named.Keep();
        CPostCompleteCmd(result, text, &named).Send();
        vsm::platform::dispatchPendingMessages();
    }

    // An asset under the project that only carries its source media to post.
    CVqsAsset* MakeFlaggedAsset(const std::string& media = "media bytes") {
        const CVsmFileLocator projectFolder(m_folder.file("cache").c_str());
        CVqsAsset* asset = nullptr;
        if (m_project->SetProjectFolder(&projectFolder) != VSM_OK ||
            m_project->CreateAsset(&asset) != VSM_OK)
            return nullptr;
        const std::string source = m_folder.file("take.wav");
        std::ofstream(source, std::ios::binary) << media;
        const CVsmFileLocator file(source.c_str());
        if (asset->SetSourceMediaFile(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE,
                                      &file) != VSM_OK ||
            asset->SetInt32Property(PROP_ASSET_FLAGS, 1) < 0)
            return nullptr;
        return asset;
    }

    // The files in the folder new spools are made in.
    static std::vector<std::string> SpoolFiles() {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(vsm::platform::privateTempFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void RemoveTheTrackWhilePostingThen(int32_t result, const std::vector<int32_t>& next);

    static bool IsNew(CVqsObject* object) {
        bool isNew = false;
        object->IsNew(&isNew);
        return isNew;
    }

    vsm::test::TempFolder m_folder;
    RecordingNotifications m_host;
    CVqsProject* m_project = nullptr;
    CVqsObject* m_arrangement = nullptr;
    CVqsObject* m_track = nullptr;
};

} // namespace

TEST_F(PostTest, NewObjectsArePostedDepthFirstAndSettledBySuccess) {
    m_services->Post();
    EXPECT_TRUE(m_services->IsPosting());
    const std::string change = m_services->GetPostedChangeSpool();
    const std::string media = m_services->GetPostedMediaSpool();
    EXPECT_EQ(PostedHeads(),
              (std::vector<Head>{
                  {DATA_CREATE_START, m_project->GetObjectId(), CId::NoId()},
                  {DATA_CREATE_START, m_arrangement->GetObjectId(), m_project->GetObjectId()},
                  {DATA_CREATE_START, m_track->GetObjectId(), m_arrangement->GetObjectId()}}));
    for (CVqsObject* object : Objects())
        EXPECT_TRUE(object->IsCreatePosted());

    Complete(0, "", change, media);
    EXPECT_FALSE(m_services->IsPosting());
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"OnPostComplete 0"}));
    for (CVqsObject* object : Objects()) {
        EXPECT_FALSE(IsNew(object));
        EXPECT_EQ(object->GetModifiedState(), CVqsObject::kNotModified);
    }
    EXPECT_EQ(m_services->GetStudioProjectId(), CVesmarId(m_project->GetObjectId()));
    EXPECT_FALSE(CPersistentFile::FileExists(change));
    EXPECT_FALSE(CPersistentFile::FileExists(media));

    // Nothing changed since: the next post carries no record.
    m_services->Post();
    EXPECT_TRUE(PostedHeads().empty());
}

TEST_F(PostTest, AFailedOrCancelledPostLeavesTheObjectsNewAndNoFileBehind) {
    struct Case {
        int32_t result;
        const char* text;
        const char* call;
    };
    const Case cases[] = {
        {static_cast<int32_t>(0x84140103), "Generic post failure", "OnPostComplete 84140103"},
        {0x00040103, "Cancelled", "OnPostComplete 40103"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedTestLog log;
        m_host.calls.clear();
        m_services->Post();
        const std::string change = m_services->GetPostedChangeSpool();
        const std::string media = m_services->GetPostedMediaSpool();
        Complete(c.result, c.text, change, media);
        EXPECT_FALSE(m_services->IsPosting());
        EXPECT_EQ(m_host.calls, (std::vector<std::string>{c.call}));
        CVsmAllocHolder text(m_services->GetLastErrorTextCopy());
        EXPECT_STREQ(static_cast<const char*>(text.Get()), c.text);
        EXPECT_NE(log.Text().find(std::string("Post failed - ") + c.text), std::string::npos)
            << log.Text();
        for (CVqsObject* object : Objects())
            EXPECT_TRUE(IsNew(object));
        EXPECT_FALSE(CPersistentFile::FileExists(change));
        EXPECT_FALSE(CPersistentFile::FileExists(media));
    }
    // The next post writes the same creations again.
    m_services->Post();
    EXPECT_EQ(PostedHeads().size(), 3u);
    EXPECT_EQ(PostedHeads().front().type, DATA_CREATE_START);
}

TEST_F(PostTest, APostRefusedMemoryForItsMessageLeavesTheObjectsNewAndNoFileBehind) {
    if (!vsm::test::FailingAllocation::Available())
        GTEST_SKIP() << "memory cannot be refused under a sanitizer, which owns the allocator";
    const std::vector<std::string> before = SpoolFiles();
    {
        const auto refusing = vsm::test::FailingAllocation::Blocks();
        EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), VSM_E_OUT_OF_MEMORY);
        EXPECT_GT(refusing.Refused(), 0u);
    }
    EXPECT_FALSE(m_services->IsPosting());
    for (CVqsObject* object : Objects())
        EXPECT_TRUE(IsNew(object));
    EXPECT_EQ(SpoolFiles(), before);
    m_services->Post();
    EXPECT_EQ(PostedHeads().size(), 3u);
    EXPECT_EQ(PostedHeads().front().type, DATA_CREATE_START);
}

// A post message that does not go out will never be answered: the post ends at
// once, as one refused memory for its message, instead of refusing every later
// post as one-at-a-time.
TEST_F(PostTest, APostWhoseMessageDoesNotGoOutEndsAtOnce) {
    // The peer's end of the send runs out of memory inside the send.
    const vsm::platform::WindowHandle outOfMemoryPeer = vsm::platform::createWindow(
        "PostTest out-of-memory peer",
        [](vsm::platform::WindowHandle, uint32_t message, vsm::platform::WParam,
           vsm::platform::LParam) -> vsm::platform::MessageResult {
            if (message == vsm::platform::WM_COPYDATA)
                throw std::bad_alloc();
            return 0;
        });
    ASSERT_NE(outOfMemoryPeer, 0u);
    IMessenger* messenger = IMessenger::GetMessenger();
    const struct {
        const char* what;
        vsm::platform::WindowHandle peer;
        int32_t code;
    } cases[] = {
        {"out of memory in the send", outOfMemoryPeer, VSM_E_OUT_OF_MEMORY},
        {"no control application", 0, VSM_E_NO_MESSENGER},
    };
    const std::vector<std::string> before = SpoolFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messenger->SetRemoteWnd(c.peer);
        EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), c.code);
        EXPECT_FALSE(m_services->IsPosting());
        EXPECT_EQ(m_services->GetPostedChangeSpool(), "");
        for (CVqsObject* object : Objects())
            EXPECT_TRUE(IsNew(object));
        EXPECT_EQ(SpoolFiles(), before);
    }
    vsm::platform::destroyWindow(outOfMemoryPeer);

    messenger->SetRemoteWnd(messenger->GetLocalWnd());
    m_services->Post();
    EXPECT_TRUE(m_services->IsPosting());
    EXPECT_EQ(PostedHeads().size(), 3u);
    EXPECT_EQ(PostedHeads().front().type, DATA_CREATE_START);
}

// The control application refuses the post (its receiver answers a code): no
// post-complete will follow, so the post fails at once with that code, leaves
// the objects new and no file behind, and the next post goes ahead.
TEST_F(PostTest, APostTheControlApplicationRefusesFailsWithItsCode) {
    const vsm::platform::WindowHandle refusingPeer = vsm::platform::createWindow(
        "PostTest refusing peer",
        [](vsm::platform::WindowHandle, uint32_t message, vsm::platform::WParam,
           vsm::platform::LParam) -> vsm::platform::MessageResult {
            return message == vsm::platform::WM_COPYDATA
                       ? static_cast<vsm::platform::MessageResult>(VSM_E_OBJECT_MODEL)
                       : 0;
        });
    ASSERT_NE(refusingPeer, 0u);
    IMessenger* messenger = IMessenger::GetMessenger();
    messenger->SetRemoteWnd(refusingPeer);
    const std::vector<std::string> before = SpoolFiles();
    EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), VSM_E_OBJECT_MODEL);
    EXPECT_FALSE(m_services->IsPosting());
    EXPECT_EQ(m_services->GetPostedChangeSpool(), "");
    for (CVqsObject* object : Objects())
        EXPECT_TRUE(IsNew(object));
    EXPECT_EQ(SpoolFiles(), before);
    vsm::platform::destroyWindow(refusingPeer);

    messenger->SetRemoteWnd(messenger->GetLocalWnd());
    m_services->Post();
    EXPECT_TRUE(m_services->IsPosting());
}

// An answer naming another pair of spools is another post's (an older one, or
// a confused or hostile peer's): it touches none of the files, and the running
// post still waits for its own answer, so a second post stays refused and the
// objects settle by that answer alone.
TEST_F(PostTest, AnAnswerNamingOtherFilesTouchesNone) {
    m_services->Post();
    const std::string change = m_services->GetPostedChangeSpool();
    const std::string media = m_services->GetPostedMediaSpool();
    CPostSpool other;
    other.Keep();
    other.Close();
    Complete(0, "", other.GetChangeSpoolPath(), other.GetMediaSpoolPath());
    EXPECT_TRUE(CPersistentFile::FileExists(other.GetChangeSpoolPath()));
    EXPECT_TRUE(CPersistentFile::FileExists(other.GetMediaSpoolPath()));
    EXPECT_TRUE(CPersistentFile::FileExists(change)) << "the post's own pair is not touched";
    EXPECT_EQ(m_host.calls, std::vector<std::string>{}) << "not this post's answer";
    EXPECT_TRUE(m_services->IsPosting());
    EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), VSM_E_BROADCAST_IN_PROGRESS);
    for (CVqsObject* object : Objects())
        EXPECT_TRUE(object->IsCreatePosted());

    Complete(0, "", change, media);
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"OnPostComplete 0"}));
    EXPECT_FALSE(m_services->IsPosting());
    EXPECT_FALSE(CPersistentFile::FileExists(change));
    for (CVqsObject* object : Objects())
        EXPECT_FALSE(IsNew(object)) << "settled by the post's own answer";
    std::remove(other.GetChangeSpoolPath().c_str());
    std::remove(other.GetMediaSpoolPath().c_str());
}

// Posting again before the first post completed is refused like the other
// requests that wait for a post: the first pair stays whole for the control
// application, which still uploads from it, and its objects settle only by
// their own answer. Once it is in, the next post carries what changed since.
TEST_F(PostTest, ASecondPostWhileOneRunsIsRefusedAndTheFirstPairKept) {
    m_services->Post();
    const std::string change = m_services->GetPostedChangeSpool();
    const std::string media = m_services->GetPostedMediaSpool();
    const std::vector<std::string> files = SpoolFiles();
    ASSERT_GE(m_arrangement->SetStringProperty(PROP_NAME, "Renamed during the post"), 0);

    EXPECT_EQ(m_arrangement->GetModifiedState(), CVqsObject::kModifiedDuringPost);
    EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), VSM_E_BROADCAST_IN_PROGRESS);
    EXPECT_EQ(m_services->GetPostedChangeSpool(), change);
    EXPECT_TRUE(CPersistentFile::FileExists(change));
    EXPECT_TRUE(CPersistentFile::FileExists(media));
    EXPECT_EQ(SpoolFiles(), files) << "the refusal writes no spool";
    EXPECT_EQ(PostedHeads().size(), 3u);
    for (CVqsObject* object : Objects())
        EXPECT_TRUE(object->IsCreatePosted());

    Complete(0, "", change, media);
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"OnPostComplete 0"}));
    EXPECT_FALSE(CPersistentFile::FileExists(change));
    for (CVqsObject* object : Objects())
        EXPECT_FALSE(IsNew(object));
    EXPECT_EQ(m_arrangement->GetModifiedState(), CVqsObject::kModified);
    m_services->Post();
    EXPECT_EQ(PostedHeads(), (std::vector<Head>{{DATA_UPDATE, m_arrangement->GetObjectId(),
                                                 m_project->GetObjectId()}}))
        << "the rename made during the first post goes with the next";
}

TEST_F(PostTest, RefusedBeforeAnythingIsWritten) {
    m_services->SetPostReceiveEnabled(false);
    EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), VSM_E_NOT_SUBSCRIBED);
    EXPECT_FALSE(m_services->IsPosting());
    m_services->SetPostReceiveEnabled(true);
    m_project->MarkDeleted();
    EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), VSM_E_NO_PROJECT)
        << "no studio project and none to post";
}

// Leaving the studio drops the commands still waiting: a post-complete naming
// the post's pair ends the post (its files go, the objects are new again, the
// facade takes requests again) and a downloaded spool nobody reads is deleted.
TEST_F(PostTest, CommandsDroppedOnLeavingTheStudioReleaseWhatTheyHold) {
    auto* session = new CVsmSessionInfo("Jam", 44100, 16);
    session->Data().sessionId = 42;
    m_services->SetSessionInfo(session);
    m_services->SetPaused(true);
    m_services->SetPauseNotificationsMode();
    m_services->Post();
    const std::string change = m_services->GetPostedChangeSpool();
    const std::string media = m_services->GetPostedMediaSpool();
    Complete(0, "", change, media);
    std::string download;
    {
        CSpoolFile spool(true);
        download = spool.GetFilename();
        spool.Close();
    }
    m_services->QueueCommand(new CDataNotificationCmd(download, false));
    ASSERT_TRUE(m_host.calls.empty()) << "paused: the commands wait";

    m_services->DisablePostReceive();
    EXPECT_TRUE(m_host.calls.empty());
    EXPECT_FALSE(CPersistentFile::FileExists(change));
    EXPECT_FALSE(CPersistentFile::FileExists(media));
    EXPECT_FALSE(CPersistentFile::FileExists(download));
    EXPECT_FALSE(m_services->IsPosting());
    EXPECT_TRUE(m_services->GetPostedChangeSpool().empty());
    for (CVqsObject* object : Objects()) {
        EXPECT_FALSE(object->IsCreatePosted());
        EXPECT_TRUE(IsNew(object));
    }
}

// The clean-up of a lost control application is the library's own work:
// leaving the studio empties the commands the control application sent, never
// it. Held by the host's pause (true), or behind a whole-project load that
// waits for the host (false), it still ends the post and logs off once it may
// run, and the next post is not refused as one in progress.
class LostControlPost : public PostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostControlPost, ItsCleanUpOutlivesLeavingTheStudio) {
    const bool paused = GetParam();
    if (paused) {
        m_services->SetPauseNotificationsMode();
        m_services->SetPaused(true);
    }
    auto* session = new CVsmSessionInfo("Jam", 44100, 16);
    session->Data().sessionId = 42;
    m_services->SetSessionInfo(session);
    m_services->Post();
    if (!paused) {
        // The host has yet to take the old project's removal: the load waits,
        // and the clean-up with it.
        m_services->DropCurrentProject();
        CSpoolFile spool(true);
        const std::string load = spool.GetFilename();
        spool.Close();
        m_services->QueueCommand(new CDataNotificationCmd(load, true));
    }
    m_services->OnControlApplicationLost(PeerLoss::Ended);
    ASSERT_TRUE(m_host.calls.empty()) << "the clean-up waits";

    m_services->DisablePostReceive();
    if (paused) {
        EXPECT_TRUE(m_host.calls.empty()) << "still paused";
        m_services->Pause(false);
    }
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"OnPostComplete 84140100", "OnLeaveSession",
                                                      "OnLoggedOff Vesmar Control ended."}));
    EXPECT_FALSE(m_services->IsPosting());
    EXPECT_FALSE(m_services->IsLoggedOn());
}

INSTANTIATE_TEST_SUITE_P(HeldBy, LostControlPost, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pause" : "ProjectLoad"; });

// A deletion posted while a download brought the same id back: the success
// destroys the deleted object it posted, never the live one that shares its id.
TEST_F(PostTest, APostedDeletionDestroysTheDeletedObjectNotALiveNamesake) {
    CVqsObject* old = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    const CId id = old->GetObjectId();
    auto stream = StreamOf(old);
    old->Remove();
    m_services->ApplyObjectChange(id, m_project->GetObjectId(), INTERNAL_CLSID_VESMAR_CLIP,
                                  VESMAR_OBJ_DLOAD_CREATE, stream.get(), false);
    CVqsObject* fresh = m_services->FindLiveObject(id);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, old);

    m_services->Post();
    const std::vector<Head> heads = PostedHeads();
    ASSERT_NE(
        std::find(heads.begin(), heads.end(), Head{DATA_DELETE, id, m_project->GetObjectId()}),
        heads.end());
    Complete(0, "", m_services->GetPostedChangeSpool(), m_services->GetPostedMediaSpool());
    EXPECT_EQ(m_services->FindObject(id), fresh);
    const auto [first, last] = m_services->GetObjectRegistry().equal_range(id);
    EXPECT_EQ(std::distance(first, last), 1) << "the deleted one is gone";
}

// A flagged asset only carries media to post: a failed or cancelled post
// leaves it, and its media goes again with the next post; it leaves the
// project once a post succeeded.
TEST_F(PostTest, AFlaggedAssetLeavesOnlyAfterASuccessfulPost) {
    CVqsAsset* asset = MakeFlaggedAsset();
    ASSERT_NE(asset, nullptr);
    const CId assetId = asset->GetObjectId();
    const CId renderingId = asset->GetRendering(ASSET_SOURCE_REND_CLASS)->GetObjectId();
    const auto postedMedia = [&] {
        std::vector<CId> renderings;
        for (const Head& head : PostedHeads()) {
            EXPECT_NE(head.objectId, assetId) << "a flagged asset posts its media only";
            if (head.type == DATA_SPOOL_MEDIA_FILE)
                renderings.push_back(head.parentId);
        }
        return renderings;
    };
    for (const int32_t result : {static_cast<int32_t>(0x84140103), 0x00040103}) {
        SCOPED_TRACE(result);
        m_services->Post();
        EXPECT_EQ(postedMedia(), std::vector<CId>{renderingId});
        Complete(result, "failed", m_services->GetPostedChangeSpool(),
                 m_services->GetPostedMediaSpool());
        EXPECT_NE(m_services->FindLiveObject(assetId), nullptr);
    }
    m_services->Post();
    EXPECT_EQ(postedMedia(), std::vector<CId>{renderingId});
    Complete(0, "", m_services->GetPostedChangeSpool(), m_services->GetPostedMediaSpool());
    EXPECT_EQ(m_services->FindObject(assetId), nullptr);
}

// A record that cannot be written whole fails the post before anything is
// sent: posting stays off, no spool file is left and the objects already
// written are new again.
TEST_F(PostTest, ARecordThatCannotBeWrittenFailsThePost) {
    CVqsAsset* asset = MakeFlaggedAsset();
    ASSERT_NE(asset, nullptr);
    // Its media travels inside the post, read from a file that is gone
    // behind a link still there.
    ASSERT_GE(asset->SetBoolProperty(PROP_IS_FILE_BASED, false), 0);
    const auto upload = asset->GetRendering(ASSET_SOURCE_REND_CLASS)->CreateUploadDescriptor();
    ASSERT_NE(upload, nullptr);
    const std::string media = upload->GetFilePath();
    ASSERT_EQ(std::remove(media.c_str()), 0);
    ASSERT_EQ(symlink(m_folder.file("gone.wav").c_str(), media.c_str()), 0);
    const std::vector<std::string> before = SpoolFiles();

    EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), VSM_E_FILE_NOT_FOUND);
    EXPECT_FALSE(m_services->IsPosting());
    EXPECT_TRUE(m_services->GetPostedChangeSpool().empty());
    for (CVqsObject* object : Objects()) {
        EXPECT_FALSE(object->IsCreatePosted());
        EXPECT_TRUE(IsNew(object));
    }
    EXPECT_NE(m_services->FindLiveObject(asset->GetObjectId()), nullptr);
    EXPECT_EQ(SpoolFiles(), before) << "both spool files are deleted";
}

// A change set small enough to stay in the spools' write buffers meets the
// full disk only when the spools are closed: the post fails as a large one
// does, sends nothing, and leaves the objects new and no file behind.
TEST_F(PostTest, ASpoolThatCouldNotBeWrittenWholeFailsThePostAndSendsNothing) {
    const struct {
        const char* what;
        int64_t room;
    } cases[] = {
        {"nothing written", 0},
        {"the change spool cut inside its first record", 40},
    };
    const std::vector<std::string> before = SpoolFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int sent = g_postMessages;
        {
            FullDisk full(vsm::platform::privateTempFolder(), c.room);
            EXPECT_EQ(ThrownCode([&] { m_services->Post(); }), VSM_E_MEDIA_WRITE);
            EXPECT_GT(FullDisk::Refused(), 0);
        }
        EXPECT_EQ(g_postMessages, sent);
        EXPECT_FALSE(m_services->IsPosting());
        EXPECT_EQ(m_services->GetPostedChangeSpool(), "");
        for (CVqsObject* object : Objects()) {
            EXPECT_FALSE(object->IsCreatePosted());
            EXPECT_TRUE(IsNew(object));
        }
        EXPECT_EQ(SpoolFiles(), before);
    }
    m_services->Post();
    EXPECT_TRUE(m_services->IsPosting());
    EXPECT_EQ(PostedHeads().size(), 3u);
}

// A real small disk that fills at each step of a post: the change spool, the
// media spool, each flush of their buffers. Every post that does not fit
// fails with the disk-full code and sends nothing, leaves no file and the
// objects new; once room is made, the next post goes out whole.
TEST_F(PostTest, APostOnADiskThatFillsAtEachStepSendsNothingUntilThereIsRoom) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    const std::string folder = vsm::platform::privateTempFolder();
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs: " << std::strerror(errno);
    struct Unmount {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    const long page = ::sysconf(_SC_PAGESIZE);
    CVqsAsset* asset = MakeFlaggedAsset(std::string(5 * page, 'm'));
    ASSERT_NE(asset, nullptr);
    ASSERT_GE(asset->SetBoolProperty(PROP_IS_FILE_BASED, false), 0);

    // The disk filled, then as many pages freed as the case leaves.
    const std::string filler = folder + "/filler";
    {
        std::ofstream fill(filler, std::ios::binary);
        const std::string chunk(page, 'f');
        while (fill.write(chunk.data(), chunk.size()) && fill.flush()) {
        }
    }
    const std::vector<std::string> before = SpoolFiles();
    const auto filled = static_cast<off_t>(std::filesystem::file_size(filler));
    bool posted = false;
    for (off_t room = 0; room * page <= filled && !posted; ++room) {
        SCOPED_TRACE(std::to_string(room) + " pages free");
        ASSERT_EQ(::truncate(filler.c_str(), filled - room * page), 0);
        const int sent = g_postMessages;
        const int32_t code = ThrownCode([&] { m_services->Post(); });
        posted = code == VSM_OK;
        if (posted)
            break;
        EXPECT_EQ(code, VSM_E_MEDIA_WRITE);
        EXPECT_EQ(g_postMessages, sent);
        EXPECT_FALSE(m_services->IsPosting());
        for (CVqsObject* object : Objects())
            EXPECT_TRUE(IsNew(object) && !object->IsCreatePosted());
        EXPECT_EQ(SpoolFiles(), before);
    }
    ASSERT_TRUE(posted) << "the post never fitted the emptied disk";
    EXPECT_TRUE(m_services->IsPosting());
    EXPECT_EQ(PostedHeads().size(), Objects().size() + 1) << "the objects and the asset";
}

// The media of deleted assets gathered before a throw belong to no post: the
// next post names no removal the first one gathered.
TEST_F(PostTest, AThrowWhileBuildingThePostLeavesNoMediaForTheNextPost) {
    CVqsAsset* asset = MakeFlaggedAsset();
    ASSERT_NE(asset, nullptr);
    ASSERT_GE(asset->SetInt32Property(PROP_ASSET_FLAGS, 0), 0);
    ASSERT_TRUE(!!asset->GetRendering(ASSET_SOURCE_REND_CLASS)->GetMediaId());
    asset->CleanUpAfterBroadcast();
    asset->MarkDeleted();
    auto* unsavable = new UnsavableTrack;
    unsavable->SetParent(m_project);
    unsavable->MarkNew();
    EXPECT_THROW(m_services->Post(), std::runtime_error);
    EXPECT_FALSE(m_services->IsPosting());

    delete unsavable;
    delete asset;
    m_services->Post();
    for (const Head& head : PostedHeads())
        EXPECT_NE(head.type, DATA_SPOOL_MEDIA_REMOVAL) << head.objectId.ToString();
}

// An object removed while its own creation is posted: a success settles it
// as posted and the next post carries its deletion, which destroys it; a
// failure means the server never had it, so the next post destroys it without
// a record.
void PostTest::RemoveTheTrackWhilePostingThen(int32_t result, const std::vector<int32_t>& next) {
    const CId trackId = m_track->GetObjectId();
    m_services->Post();
    ASSERT_TRUE(m_track->IsCreatePosted());
    ASSERT_EQ(m_track->Remove(), VSM_OK);
    ASSERT_EQ(m_services->FindObject(trackId), m_track) << "posted: only flagged";
    Complete(result, "", m_services->GetPostedChangeSpool(), m_services->GetPostedMediaSpool());

    m_services->Post();
    std::vector<int32_t> types;
    for (const Head& head : PostedHeads()) {
        types.push_back(head.type);
        if (head.objectId == trackId) {
            EXPECT_EQ(head, (Head{DATA_DELETE, trackId, m_arrangement->GetObjectId()}));
        }
    }
    EXPECT_EQ(types, next);
    Complete(0, "", m_services->GetPostedChangeSpool(), m_services->GetPostedMediaSpool());
    EXPECT_EQ(m_services->FindObject(trackId), nullptr);
    m_services->Post();
    EXPECT_TRUE(PostedHeads().empty()) << "nothing is posted twice";
}

TEST_F(PostTest, AnObjectRemovedWhileItsCreationIsPostedGoesWithTheNextPost) {
    RemoveTheTrackWhilePostingThen(0, {DATA_DELETE});
}

TEST_F(PostTest, AnObjectRemovedWhileItsFailedCreationWasPostedGoesWithoutRecord) {
    RemoveTheTrackWhilePostingThen(static_cast<int32_t>(0x84140103),
                                   {DATA_CREATE_START, DATA_CREATE_START});
}

// A standard rendering as a finished compression leaves it: it never stored
// whether its media was posted. Asked to post that media while it is not on
// this machine, the asset drops the bit, goes out with the corrected flags and
// the host hears of the change at once.
TEST_F(PostTest, APostFlagForMediaNeverPostedAndNotHereIsDropped) {
    const CVsmFileLocator projectFolder(m_folder.file("cache").c_str());
    ASSERT_EQ(m_project->SetProjectFolder(&projectFolder), VSM_OK);
    CVqsAsset* asset = nullptr;
    ASSERT_EQ(m_project->CreateAsset(&asset), VSM_OK);
    CVqsRendering* rendering = nullptr;
    ASSERT_EQ(asset->CreateRendering(&rendering), VSM_OK);
    rendering->SetClass(ASSET_STANDARD_REND_CLASS, false);
    bool posted = true;
    ASSERT_EQ(rendering->CPersistent::GetBoolProperty(PROP_MEDIA_POSTED, &posted), PROP_NOT_FOUND);
    ASSERT_GE(asset->SetInt32Property(PROP_POST_FLAGS, 1 << (ASSET_STANDARD_REND_CLASS - 1)), 0);

    m_services->Post();
    int32_t flags = -1;
    EXPECT_EQ(asset->GetInt32Property(PROP_POST_FLAGS, &flags), VSM_OK);
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(m_queue.pending.size(), 1u);
    EXPECT_EQ(m_queue.pending.front().m_objectId, asset->GetObjectId());
    EXPECT_EQ(m_queue.pending.front().m_type, DATA_UPDATE);
}

// With the session's ownership table, an object another user made and then
// handed to the local user may be edited, and that edit is posted; one the
// table gives to another user is refused for both, with the log line.
TEST_F(PostTest, WithTheOwnershipTableAHandedOverObjectIsPosted) {
    CNullNotifications4 ownership;
    m_services->SetNotifications4(&ownership);
    m_services->Post();
    Complete(0, "", m_services->GetPostedChangeSpool(), m_services->GetPostedMediaSpool());
    CVqsObject* handed = m_track;
    CVqsObject* held = MakeUnder(m_arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    for (CVqsObject* object : {handed, held})
        object->CPersistent::SetVesmarIdProperty(PROP_OWNER_ID, CId(0, 0, 0, kOtherUser));
    m_services->SetObjectOwner(kLocalUser, handed->GetObjectId());
    m_services->SetObjectOwner(kOtherUser, held->GetObjectId());
    ASSERT_GE(handed->SetStringProperty(PROP_NAME, "Mine now"), 0);
    ASSERT_EQ(held->SetStringProperty(PROP_NAME, "Not mine"), VSM_E_REMOTE_OWNER);
    held->SetModified(true);

    ScopedTestLog log;
    m_services->Post();
    EXPECT_EQ(PostedHeads(), (std::vector<Head>{{DATA_UPDATE, handed->GetObjectId(),
                                                 m_arrangement->GetObjectId()}}));
    EXPECT_EQ(log.Text().find("not owned by local user: " + CId(0, 0, 0, kLocalUser).ToString() +
                              ". Owned by user: " + CId(0, 0, 0, kLocalUser).ToString()),
              std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find(held->GetObjectId().ToString() +
                              "flagged as modified is not owned by local user"),
              std::string::npos)
        << log.Text();
}

// The media record names the file by its last path component only: the
// poster's folders reach neither the server nor the other users.
TEST_F(PostTest, AMediaRecordNamesTheFileWithoutItsFolders) {
    ASSERT_NE(MakeFlaggedAsset(), nullptr);
    m_services->Post();
    CPostSpool spool(m_services->GetPostedChangeSpool(), m_services->GetPostedMediaSpool());
    spool.Keep();
    spool.Rewind();
    CSpoolFile* media = spool.GetMediaSpool();
    ASSERT_EQ(media->GetRecordCount(), 1);
    CSpoolObject record;
    ASSERT_EQ(CSpoolObjAdaptor(media).ReadRecord(record), VSM_OK);
    delete record.m_data;
    EXPECT_EQ(record.m_mediaFileName, "take.wav");
    EXPECT_EQ(record.m_mediaFilePath, m_folder.file("take.wav")) << "the upload reads the path";
}

// The host's other thread makes tracks and removes them through handles while
// the services' thread posts: a creation or a destruction must wait for the
// post's walk, which otherwise meets a child list being changed or a new track
// destroyed under it (the sanitizer builds show either). A failed post leaves
// the walked tracks new, so that their removal destroys them.
TEST_F(PostTest, TracksMadeAndRemovedOnAnotherThreadWaitForThePostsWalk) {
    std::unique_ptr<CVsmObject> handle(CreateVsmObject(CLSID_VESMAR_ARRANGEMENT));
    handle->SetObjectId(m_arrangement->GetObjectId());
    auto* arrangement = dynamic_cast<CVsmArrangement*>(handle.get());
    ASSERT_NE(arrangement, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::string wrong;
    std::thread changer([&] {
        while (!stop.load() && wrong.empty()) {
            try {
                const CVesmarId id = arrangement->CreateTrack();
                std::unique_ptr<CVsmObject> track(CreateVsmObject(CLSID_VESMAR_TRACK));
                track->SetObjectId(id);
                track->Remove();
                made.fetch_add(1);
            } catch (const CVsmException& failure) {
                wrong = "failed with " + std::to_string(failure.GetVsmErrorType());
            }
        }
    });
    ASSERT_TRUE(Eventually([&] { return made.load() > 0 || !wrong.empty(); }));
    for (int post = 0; post < 200 && wrong.empty(); ++post) {
        m_services->Post();
        Complete(static_cast<int32_t>(0x84140103), "Generic post failure",
                 m_services->GetPostedChangeSpool(), m_services->GetPostedMediaSpool());
    }
    stop.store(true);
    changer.join();

    EXPECT_EQ(wrong, "");
    EXPECT_FALSE(m_services->IsPosting());
}
