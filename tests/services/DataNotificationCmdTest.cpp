// A downloaded spool applied by the data-notification command.
#include "commands/DataNotificationCmd.h"
#include "channel/VsmMsgCodes.h"
#include "commands/LeaveSessionCmd.h"
#include "commands/PostCompleteCmd.h"
#include "commands/SessionCreatedCmd.h"
#include "commands/SessionDeletedCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/MediaClassId.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentFile.h"
#include "foundation/SpoolFile.h"
#include "foundation/VsmSessionInfo.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"
#include "persistence/SpoolObjAdaptor.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/services/FacadeFixture.h"
#include "tests/services/RecordingNotifications.h"
#include "tests/support/GoldenBlock.h"
#include "tools/control-stub/DownloadRecord.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vsm::test;

namespace {

class DataNotificationCmdTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        EnterStudio();
        m_project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
        m_services->SetActiveProject(m_project->GetObjectId());
    }

    // Facade services of the test's own kind in place of the fixture's, logged
    // on and in the studio as the fixture's were.
    template <class Services> Services* ReplaceServices() {
        delete m_services; // the recording queue goes with it
        auto* services = new Services;
        m_services = services;
        LogOn(kLocalUser, "alice");
        EnterStudio();
        return services;
    }

    static CSpoolObject Deletion(CVqsObject* object) {
        CSpoolObject record;
        record.m_objectId = object->GetObjectId();
        record.m_classId = object->GetClassId();
        record.m_parentId = object->GetParent()->GetObjectId();
        record.m_type = DATA_DELETE;
        return record;
    }

    // A spool of the whole project as a download writes it: the project,
    // then the object under it.
    std::string WholeProjectSpool(CVqsObject* child) {
        const CId projectId = m_project->GetObjectId();
        CSpoolFile spool(true);
        const std::string path = spool.GetFilename();
        for (CVqsObject* object : {static_cast<CVqsObject*>(m_project), child}) {
            auto stream = StreamOf(object);
            WriteDownloadRecord(spool, object->GetObjectId(), object->GetClassId(),
                                object == child ? projectId : CId::NoId(), stream->GetBuffer(),
                                static_cast<uint32_t>(stream->GetSize()));
            spool.IncrementRecordCount();
        }
        spool.Close();
        return path;
    }
    // The project kept by a control application lost while the user was in
    // its session, and the user logged on and in that session again.
    void KeepProjectOfALostControlApplication() {
        const CId projectId = m_project->GetObjectId();
        m_services->SetPostReceiveEnabled(false);
        CVsmSessionInfo info("Jam", 44100, 16);
        info.Data().sessionId = 42;
        m_services->EnterSession(&info, projectId);
        m_services->SetPostReceiveEnabled(true);
        m_services->EndWorkOfLostControlApplication(PeerLoss::Ended);
        ASSERT_EQ(CVqsProject::GetActiveProject(), m_project);
        m_services->SetLoggedOn(true);
        m_services->EnterSession(&info, projectId);
    }

    // The session's copy of an object, as the server holds it.
    struct SessionCopy {
        CId id;
        CId classId;
        const CPersistentMemoryBuffer* stream;
    };

    // A load of the session's copies into the open project, as a download
    // writes it: the project, and every other object under it.
    void LoadSessionCopies(std::initializer_list<SessionCopy> copies) {
        const CId projectId = m_project->GetObjectId();
        CSpoolFile spool(true);
        const std::string path = spool.GetFilename();
        for (const SessionCopy& copy : copies) {
            WriteDownloadRecord(
                spool, copy.id, copy.classId, copy.id == projectId ? CId::NoId() : projectId,
                copy.stream->GetBuffer(), static_cast<uint32_t>(copy.stream->GetSize()));
            spool.IncrementRecordCount();
        }
        spool.Close();
        CDataNotificationCmd(path, true).Execute();
    }

    // What the host was handed, in order.
    std::vector<std::pair<int32_t, CId>> Delivered() const {
        std::vector<std::pair<int32_t, CId>> seen;
        for (const CDataNotificationRecord& record : m_queue.delivered)
            seen.emplace_back(record.m_type, record.m_objectId);
        return seen;
    }

    CVqsProject* m_project = nullptr;
};

} // namespace

// The reader refuses the middle record's tag: what came before is applied,
// nothing after it, and the spool is gone all the same.
TEST_F(DataNotificationCmdTest, ARefusedRecordEndsTheSpoolButNotTheCommand) {
    CVqsObject* first = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* last = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* track = Make(INTERNAL_CLSID_VESMAR_TRACK);
    std::string path;
    {
        CSpoolFile spool(true);
        path = spool.GetFilename();
        CSpoolObjAdaptor writer(&spool);
        ASSERT_EQ(writer.WriteObject(Deletion(first)), VSM_OK);
        // An object record of a post: a tag no download carries.
        CSpoolObject post;
        post.m_objectId = track->GetObjectId();
        post.m_classId = track->GetClassId();
        post.m_type = DATA_CREATE_START;
        auto stream = StreamOf(track);
        post.m_data = stream.get();
        ASSERT_EQ(writer.WriteObject(post), VSM_OK);
        ASSERT_EQ(writer.WriteObject(Deletion(last)), VSM_OK);
        spool.Close();
    }
    const CId firstId = first->GetObjectId();
    CDataNotificationCmd command(path, false);
    command.Execute();
    EXPECT_FALSE(CPersistentFile::FileExists(path));
    ASSERT_EQ(m_queue.pending.size(), 1u) << "the batch was announced";
    EXPECT_EQ(m_queue.pending[0].m_objectId, firstId);
    EXPECT_EQ(m_queue.pending[0].m_type, DATA_DELETE);
    EXPECT_NE(m_services->FindLiveObject(last->GetObjectId()), nullptr);
    m_services->ProcessNextDataNotification();
    EXPECT_EQ(m_services->FindObject(firstId), nullptr);
}

TEST_F(DataNotificationCmdTest, ASpoolThatIsNoSpoolAnnouncesNothingAndIsGone) {
    std::string path;
    {
        CSpoolFile spool(true);
        path = spool.GetFilename();
        spool.Close();
    }
    {
        CPersistentFile file(path, CPersistentFile::kCreateForWriting);
        file << static_cast<uint32_t>(0x12345678);
    }
    CDataNotificationCmd(path, false).Execute();
    EXPECT_FALSE(CPersistentFile::FileExists(path));
    EXPECT_TRUE(m_queue.pending.empty());
    EXPECT_EQ(m_queue.sends, 1);
}

// A reload drops the project; when the whole project arrives again before the
// host has taken that removal, the new copy waits for it instead of merging
// into the doomed one: the host sees the project go, then come back whole.
TEST_F(DataNotificationCmdTest, AProjectLoadWaitsForTheHostToTakeTheOldProjectsRemoval) {
    const CId projectId = m_project->GetObjectId();
    CVqsObject* clip = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    const CId clipId = clip->GetObjectId();
    const std::string path = WholeProjectSpool(clip);
    m_services->DropCurrentProject();
    m_services->QueueCommand(new CDataNotificationCmd(path, true));
    ASSERT_EQ(m_queue.pending.size(), 1u) << "the load waits";
    EXPECT_TRUE(CPersistentFile::FileExists(path));

    m_services->ProcessNextDataNotification();
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    const std::vector<std::pair<int32_t, CId>> expected{{DATA_DELETE, projectId},
                                                        {DATA_CREATE_START, projectId},
                                                        {DATA_CREATE_COMPLETE, projectId}};
    EXPECT_EQ(Delivered(), expected);
    auto* project = CVqsProject::GetActiveProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->GetObjectId(), projectId);
    EXPECT_FALSE(project->IsDeletionQueued());
    CVqsObject* loadedClip = m_services->FindLiveObject(clipId);
    ASSERT_NE(loadedClip, nullptr);
    EXPECT_EQ(loadedClip->GetParent(), project);
    EXPECT_FALSE(CPersistentFile::FileExists(path));
}

// While a project load waits for the host to take the old project's removal,
// only downloads wait with it: a post-complete behind it runs at once.
TEST_F(DataNotificationCmdTest, AWaitingProjectLoadHoldsOnlyTheDownloads) {
    std::string load, later;
    for (std::string* path : {&load, &later}) {
        CSpoolFile spool(true);
        *path = spool.GetFilename();
        spool.Close();
    }
    m_services->SetPosting(true);
    m_services->DropCurrentProject();
    m_services->QueueCommand(new CDataNotificationCmd(load, true));
    m_services->QueueCommand(new CDataNotificationCmd(later, false));
    m_services->QueueCommand(new CPostCompleteCmd(0x00040103, "Cancelled", nullptr));
    EXPECT_FALSE(m_services->IsPosting()) << "the post-complete ran";
    EXPECT_TRUE(CPersistentFile::FileExists(load));
    EXPECT_TRUE(CPersistentFile::FileExists(later)) << "a download waits behind the load";

    m_services->ProcessNextDataNotification();
    EXPECT_FALSE(CPersistentFile::FileExists(load));
    EXPECT_FALSE(CPersistentFile::FileExists(later));
}

// A command that changes what a waiting project load lands in (a leave-session,
// a new studio project, the studio project's deletion) waits behind the load:
// the load lands in the session it was meant for, and the host sees the
// project created before anything the command does.
TEST_F(DataNotificationCmdTest, ACommandThatChangesTheSessionWaitsBehindAWaitingProjectLoad) {
    const CId newStudioProject(0x51, 0, 0, 1);
    struct Case {
        const char* name;
        std::function<CVsmServicesCmd*()> make;
        std::function<bool(CVsmServices&)> ran;
    };
    const Case cases[] = {
        {"leave-session", [] { return new CLeaveSessionCmd; },
         [](CVsmServices& services) { return !services.InStudio(); }},
        {"new studio project", [&] { return new CSessionCreatedCmd(newStudioProject); },
         [&](CVsmServices& services) {
             return CId(services.GetStudioProjectId()) == newStudioProject;
         }},
        {"studio project deleted", [] { return new CSessionDeletedCmd; },
         [](CVsmServices& services) { return !CId(services.GetStudioProjectId()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!m_project) {
            EnterStudio();
            m_project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
            m_services->SetActiveProject(m_project->GetObjectId());
        }
        m_queue.delivered.clear();
        const CId projectId = m_project->GetObjectId();
        m_services->SetStudioProjectId(projectId);
        const std::string path =
            WholeProjectSpool(MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP));
        m_services->DropCurrentProject();
        m_services->QueueCommand(new CDataNotificationCmd(path, true));
        m_services->QueueCommand(c.make());
        EXPECT_FALSE(c.ran(*m_services)) << "the command waits behind the load";

        while (!m_queue.pending.empty())
            m_services->ProcessNextDataNotification();
        EXPECT_TRUE(c.ran(*m_services));
        const std::vector<std::pair<int32_t, CId>> delivered = Delivered();
        const std::vector<std::pair<int32_t, CId>> loaded{{DATA_DELETE, projectId},
                                                          {DATA_CREATE_START, projectId},
                                                          {DATA_CREATE_COMPLETE, projectId}};
        ASSERT_GE(delivered.size(), loaded.size());
        EXPECT_EQ(std::vector(delivered.begin(), delivered.begin() + 3), loaded);
        EXPECT_FALSE(CPersistentFile::FileExists(path));
        // What the leave dropped the host takes too: the next case starts
        // afresh.
        while (!m_queue.pending.empty())
            m_services->ProcessNextDataNotification();
        m_project = CVqsProject::GetActiveProject();
    }
}

// The control application's order to drop the current project (block 424)
// that arrives behind a waiting project load drops the project the load
// brings, not the one the load replaces: it runs in its turn, after the load.
TEST_F(DataNotificationCmdTest, TheCurrentProjectsRemovalWaitsBehindAWaitingProjectLoad) {
    const CId projectId = m_project->GetObjectId();
    const std::string path = WholeProjectSpool(MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP));
    m_services->DropCurrentProject();
    m_services->QueueCommand(new CDataNotificationCmd(path, true));
    const std::string wire = GoldenBlock(MSG_DELETE_CURRENT_PROJECT, 16).Wire();
    vsm::platform::CopyData copy{0, static_cast<uint32_t>(wire.size()), wire.data()};
    vsm::platform::sendMessage(IMessenger::GetMessenger()->GetLocalWnd(),
                               vsm::platform::WM_COPYDATA, 0,
                               reinterpret_cast<vsm::platform::LParam>(&copy));
    vsm::platform::dispatchPendingMessages();

    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    const std::vector<std::pair<int32_t, CId>> expected{{DATA_DELETE, projectId},
                                                        {DATA_CREATE_START, projectId},
                                                        {DATA_CREATE_COMPLETE, projectId},
                                                        {DATA_DELETE, projectId}};
    EXPECT_EQ(Delivered(), expected);
    EXPECT_EQ(CVqsProject::GetActiveProject(), nullptr) << "the loaded project was dropped";
    EXPECT_FALSE(CPersistentFile::FileExists(path));
}

// A disk-media record announces media: one that names any class but the media
// class names no object the host could open, and is announced as nothing.
TEST_F(DataNotificationCmdTest, ADiskMediaRecordOfAnotherClassIsNotAnnounced) {
    CVqsObject* track = Make(INTERNAL_CLSID_VESMAR_TRACK);
    std::string path;
    {
        CSpoolFile spool(true);
        path = spool.GetFilename();
        CSpoolObjAdaptor writer(&spool);
        const CId classes[] = {INTERNAL_CLSID_VESMAR_TRACK, INTERNAL_CLSID_VESMAR_CLIP,
                               INTERNAL_CLSID_VESMAR_PROJECT};
        for (const CId& classId : classes) {
            CSpoolObject record;
            record.m_objectId =
                classId == INTERNAL_CLSID_VESMAR_TRACK ? track->GetObjectId() : CId(0x77, 0, 0, 1);
            record.m_classId = classId;
            record.m_parentId = m_project->GetObjectId();
            record.m_type = DATA_SPOOL_MEDIA_FILE;
            record.m_mediaFileName = "take.wav";
            ASSERT_EQ(writer.WriteObject(record), VSM_OK);
        }
        spool.Close();
    }
    CDataNotificationCmd(path, false).Execute();
    EXPECT_TRUE(m_queue.pending.empty());
    EXPECT_EQ(m_queue.sends, 1) << "the batch is announced all the same";
    EXPECT_FALSE(CPersistentFile::FileExists(path));
}

namespace {

// Notes how many bytes of memory each received media it is handed holds.
class CMediaWatchingServices : public CVsmServices {
public:
    int32_t QueueReceivedMedia(const CSpoolObject& record) override {
        capacities.push_back(record.m_data ? record.m_data->GetCapacity() : 0);
        return CVsmServices::QueueReceivedMedia(record);
    }
    std::vector<uint32_t> capacities;
};

} // namespace

// Media that arrives inline is kept until it is written to the cache: each
// holds memory for its own bytes, whatever size the records read before it had.
TEST_F(DataNotificationCmdTest, InlineMediaHoldsOnlyItsOwnBytes) {
    auto* watching = ReplaceServices<CMediaWatchingServices>();

    constexpr uint32_t kLargeRecord = 4u << 20;
    std::string path;
    {
        CSpoolFile spool(true);
        path = spool.GetFilename();
        // An object stream of another user's, large (and refused: no parent).
        const std::vector<unsigned char> large(kLargeRecord, 0x5A);
        WriteDownloadRecord(spool, CId(0x51, 0, 0, 1), INTERNAL_CLSID_VESMAR_CLIP,
                            CId(0x52, 0, 0, 1), large.data(), kLargeRecord);
        spool.IncrementRecordCount();
        for (uint32_t i = 0; i < 3; ++i) {
            CPersistentMemoryBuffer media(64);
            media.Write(CSpoolObjAdaptor::kMediaMarker, 1, CSpoolObjAdaptor::kMediaMarkerLength);
            const std::string name = "take" + std::to_string(i) + ".mid";
            media << static_cast<uint32_t>(name.size());
            media.Write(name.data(), 1, static_cast<unsigned>(name.size()));
            media.Write("MThd", 1, 4);
            WriteDownloadRecord(spool, CId(0x60 + i, 0, 0, 1), CLSID_MEDIA, CId(0x52, 0, 0, 1),
                                media.GetBuffer(), static_cast<uint32_t>(media.GetSize()));
            spool.IncrementRecordCount();
        }
        spool.Close();
    }
    CDataNotificationCmd(path, false).Execute();
    ASSERT_EQ(watching->capacities.size(), 3u);
    for (uint32_t capacity : watching->capacities)
        EXPECT_LT(capacity, kLargeRecord / 16);
}

// A whole project whose records are damaged is not loaded as a complete
// project missing objects: the host hears only that the download failed, and
// why, and nothing of the project stays behind.
TEST_F(DataNotificationCmdTest, AProjectLoadThatRefusedRecordsFailsTheDownload) {
    RecordingNotifications host;
    m_services->SetNotifications2(&host);
    delete m_project;
    m_project = nullptr;
    CId projectId, arrangementId, trackId;
    const auto project = RemoteStream(INTERNAL_CLSID_VESMAR_PROJECT, projectId);
    const auto arrangement = RemoteStream(INTERNAL_CLSID_VESMAR_ARRANGEMENT, arrangementId);
    const auto track = RemoteStream(INTERNAL_CLSID_VESMAR_TRACK, trackId);
    struct Record {
        CId id, classId, parentId;
        std::vector<unsigned char> bytes;
        const char* tag = "DOWN";
        bool counted = true; // in the spool's header
    };
    const auto bytesOf = [](const CPersistentMemoryBuffer& stream) {
        const auto* data = static_cast<const unsigned char*>(stream.GetBuffer());
        return std::vector<unsigned char>(data, data + stream.GetSize());
    };
    const std::vector<Record> whole{
        {projectId, INTERNAL_CLSID_VESMAR_PROJECT, CId::NoId(), bytesOf(*project)},
        {arrangementId, INTERNAL_CLSID_VESMAR_ARRANGEMENT, projectId, bytesOf(*arrangement)},
        {trackId, INTERNAL_CLSID_VESMAR_TRACK, arrangementId, bytesOf(*track)}};
    struct Case {
        const char* what;
        std::function<void(std::vector<Record>&)> damage;
    };
    const Case cases[] = {
        {"an object stream that does not load",
         [](std::vector<Record>& records) {
             std::fill(records[1].bytes.begin(), records[1].bytes.end(), 0xA5);
         }},
        {"a parent id that names nothing",
         [](std::vector<Record>& records) { records[1].parentId = CId(0x5A, 0, 0, 9); }},
        {"a record the reader refuses",
         [](std::vector<Record>& records) { records[2].tag = "DOWX"; }},
        {"a header that counts fewer records than it holds",
         [](std::vector<Record>& records) { records[2].counted = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        m_queue.delivered.clear();
        std::vector<Record> records = whole;
        c.damage(records);
        std::string path;
        {
            CSpoolFile spool(true);
            path = spool.GetFilename();
            for (const Record& record : records) {
                const int64_t start = spool.GetPosition64();
                WriteDownloadRecord(spool, record.id, record.classId, record.parentId,
                                    record.bytes.data(),
                                    static_cast<uint32_t>(record.bytes.size()));
                const int64_t end = spool.GetPosition64();
                spool.SeekTo(start);
                spool.Write(record.tag, 1, 4);
                spool.SeekTo(end);
                if (record.counted)
                    spool.IncrementRecordCount();
            }
            spool.Close();
        }
        CDataNotificationCmd(path, true).Execute();
        while (!m_queue.pending.empty())
            m_services->ProcessNextDataNotification();

        EXPECT_TRUE(Delivered().empty()) << "nothing of the project is announced";
        EXPECT_NE(
            std::find(host.calls.begin(), host.calls.end(), "OnSessionDownloadFailed 88140102"),
            host.calls.end());
        const std::string reason = TakeCopiedText(m_services->GetLastErrorTextCopy());
        EXPECT_NE(reason.find("refused"), std::string::npos) << reason;
        EXPECT_EQ(CVqsProject::GetActiveProject(), nullptr);
        for (const CId& id : {projectId, arrangementId, trackId})
            EXPECT_EQ(m_services->FindLiveObject(id), nullptr);
        EXPECT_FALSE(CPersistentFile::FileExists(path));
    }

    // The same records undamaged load whole, and the host is told so.
    host.calls.clear();
    std::string path;
    {
        CSpoolFile spool(true);
        path = spool.GetFilename();
        for (const Record& record : whole) {
            WriteDownloadRecord(spool, record.id, record.classId, record.parentId,
                                record.bytes.data(), static_cast<uint32_t>(record.bytes.size()));
            spool.IncrementRecordCount();
        }
        spool.Close();
    }
    CDataNotificationCmd(path, true).Execute();
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    const std::vector<std::pair<int32_t, CId>> loaded{{DATA_CREATE_START, projectId},
                                                      {DATA_CREATE_COMPLETE, projectId}};
    EXPECT_EQ(Delivered(), loaded);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "OnSessionDownloadFailed 88140102"),
              0);
    ASSERT_NE(m_services->FindLiveObject(trackId), nullptr);
    EXPECT_EQ(m_services->FindLiveObject(trackId)->GetParent(),
              m_services->FindLiveObject(arrangementId));
}

namespace {

// The text of a string property, or "(none)" when the object holds none.
std::string TextOf(CVqsObject* object, int32_t id) {
    char* text = nullptr;
    const bool found = object->GetStringProperty(id, &text) != PROP_NOT_FOUND;
    // The copy is the caller's also when nothing was found.
    const std::string copied = TakeCopiedText(text);
    return found ? copied : "(none)";
}

} // namespace

// A whole project loaded into the project already open, with a record refused
// among good ones: the open project ends as it was before the load (what the
// load made is gone, what it merged into or deleted is as it was), and the
// host hears only that the download failed.
TEST_F(DataNotificationCmdTest, AProjectLoadIntoTheOpenProjectThatRefusedRecordsLeavesItAsItWas) {
    RecordingNotifications host;
    m_services->SetNotifications2(&host);
    const CId projectId = m_project->GetObjectId();
    ASSERT_GE(m_project->SetStringProperty(PROP_NAME, "Before"), 0);

    // The arrangement's two streams, of one id: the one it has and the one the
    // load brings, which renames it and adds a comment.
    CId arrangementId;
    std::unique_ptr<CPersistentMemoryBuffer> arrangementBefore, arrangementLoaded;
    {
        CVqsObject* scratch = Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        arrangementId = scratch->GetObjectId();
        ASSERT_GE(scratch->SetStringProperty(PROP_NAME, "Verse"), 0);
        arrangementBefore = StreamOf(scratch);
        ASSERT_GE(scratch->SetStringProperty(PROP_NAME, "Loaded"), 0);
        ASSERT_GE(scratch->SetStringProperty(PROP_COMMENT, "added"), 0);
        arrangementLoaded = StreamOf(scratch);
        delete scratch;
    }
    ASSERT_TRUE(
        m_services->ApplyObjectChange(arrangementId, projectId, INTERNAL_CLSID_VESMAR_ARRANGEMENT,
                                      VESMAR_OBJ_DLOAD_CREATE, arrangementBefore.get(), false));
    CVqsObject* clip = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* asset = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_ASSET);
    CVqsObject* rendering = MakeUnder(asset, INTERNAL_CLSID_VESMAR_RENDERING);
    const CId clipId = clip->GetObjectId(), renderingId = rendering->GetObjectId();
    m_queue.SendDataNotifications();
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();

    ASSERT_GE(m_project->SetStringProperty(PROP_NAME, "Loaded"), 0);
    const auto projectLoaded = StreamOf(m_project);
    ASSERT_GE(m_project->SetStringProperty(PROP_NAME, "Before"), 0);
    CId trackId, newClipId, strayId;
    const auto track = RemoteStream(INTERNAL_CLSID_VESMAR_TRACK, trackId);
    const auto newClip = RemoteStream(INTERNAL_CLSID_VESMAR_CLIP, newClipId);
    const auto stray = RemoteStream(INTERNAL_CLSID_VESMAR_CLIP, strayId);
    const int32_t registered = RegistrySize();

    const auto write = [](CSpoolFile& spool, const CId& id, const CId& classId, const CId& parentId,
                          const CPersistentMemoryBuffer& stream, const char* tag = "DOWN") {
        const int64_t start = spool.GetPosition64();
        WriteDownloadRecord(spool, id, classId, parentId, stream.GetBuffer(),
                            static_cast<uint32_t>(stream.GetSize()));
        const int64_t end = spool.GetPosition64();
        spool.SeekTo(start);
        spool.Write(tag, 1, 4);
        spool.SeekTo(end);
        spool.IncrementRecordCount();
    };
    CPersistentMemoryBuffer damaged(64);
    for (int i = 0; i < 64; ++i)
        damaged << static_cast<uint8_t>(0xA5);
    struct Case {
        const char* what;
        bool damageTheMerge;
        std::function<void(CSpoolFile&)> refused;
    };
    const Case cases[] = {
        {"a create record whose parent names nothing", false,
         [&](CSpoolFile& spool) {
             write(spool, strayId, INTERNAL_CLSID_VESMAR_CLIP, CId(0x5A, 0, 0, 9), *stray);
         }},
        {"a disk-media record of a class that holds none", false,
         [&](CSpoolFile& spool) {
             CSpoolObject record;
             record.m_objectId = strayId;
             record.m_classId = INTERNAL_CLSID_VESMAR_TRACK;
             record.m_parentId = projectId;
             record.m_type = DATA_SPOOL_MEDIA_FILE;
             record.m_mediaFileName = "take.wav";
             CSpoolObjAdaptor writer(&spool);
             ASSERT_EQ(writer.WriteObject(record), VSM_OK);
         }},
        {"a record the reader refuses", false,
         [&](CSpoolFile& spool) {
             write(spool, strayId, INTERNAL_CLSID_VESMAR_CLIP, projectId, *stray, "DOWX");
         }},
        {"a merge whose stream does not load", true, [](CSpoolFile&) {}},
    };
    // The project, the arrangement merged, a track and a clip made, the clip
    // and the rendering there before deleted; then what each case refuses.
    const auto spoolOf = [&](const Case* c) {
        CSpoolFile spool(true);
        const std::string path = spool.GetFilename();
        write(spool, projectId, INTERNAL_CLSID_VESMAR_PROJECT, CId::NoId(), *projectLoaded);
        write(spool, arrangementId, INTERNAL_CLSID_VESMAR_ARRANGEMENT, projectId,
              c && c->damageTheMerge ? damaged : *arrangementLoaded);
        write(spool, trackId, INTERNAL_CLSID_VESMAR_TRACK, arrangementId, *track);
        write(spool, newClipId, INTERNAL_CLSID_VESMAR_CLIP, projectId, *newClip);
        {
            CSpoolObjAdaptor writer(&spool);
            EXPECT_EQ(writer.WriteObject(Deletion(m_services->FindLiveObject(clipId))), VSM_OK);
            EXPECT_EQ(writer.WriteObject(Deletion(m_services->FindLiveObject(renderingId))),
                      VSM_OK);
        }
        if (c)
            c->refused(spool);
        spool.Close();
        return path;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        m_queue.delivered.clear();
        const std::string path = spoolOf(&c);
        CDataNotificationCmd(path, true).Execute();
        while (!m_queue.pending.empty())
            m_services->ProcessNextDataNotification();

        for (const auto& [type, id] : Delivered())
            ADD_FAILURE() << "the host heard " << type << " of " << id.ToString();
        EXPECT_NE(
            std::find(host.calls.begin(), host.calls.end(), "OnSessionDownloadFailed 88140102"),
            host.calls.end());
        EXPECT_EQ(CVqsProject::GetActiveProject(), m_project);
        EXPECT_EQ(TextOf(m_project, PROP_NAME), "Before");
        CVqsObject* arrangement = m_services->FindLiveObject(arrangementId);
        ASSERT_NE(arrangement, nullptr);
        EXPECT_EQ(TextOf(arrangement, PROP_NAME), "Verse");
        EXPECT_EQ(TextOf(arrangement, PROP_COMMENT), "(none)");
        for (const CId& made : {trackId, newClipId, strayId})
            EXPECT_EQ(m_services->FindObject(made), nullptr) << made.ToString();
        ASSERT_NE(m_services->FindLiveObject(clipId), nullptr);
        EXPECT_EQ(m_services->FindLiveObject(clipId)->GetParent(), m_project);
        ASSERT_NE(m_services->FindLiveObject(renderingId), nullptr);
        EXPECT_EQ(m_services->FindLiveObject(renderingId)->GetParent(), asset);
        EXPECT_EQ(RegistrySize(), registered);
        EXPECT_FALSE(CPersistentFile::FileExists(path));
    }

    // The same records undamaged load whole into the open project.
    host.calls.clear();
    m_queue.delivered.clear();
    CDataNotificationCmd(spoolOf(nullptr), true).Execute();
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "OnSessionDownloadFailed 88140102"),
              0);
    EXPECT_EQ(TextOf(m_project, PROP_NAME), "Loaded");
    ASSERT_NE(m_services->FindLiveObject(arrangementId), nullptr);
    EXPECT_EQ(TextOf(m_services->FindLiveObject(arrangementId), PROP_COMMENT), "added");
    ASSERT_NE(m_services->FindLiveObject(trackId), nullptr);
    ASSERT_NE(m_services->FindLiveObject(newClipId), nullptr);
    EXPECT_EQ(m_services->FindLiveObject(clipId), nullptr);
    EXPECT_EQ(m_services->FindLiveObject(renderingId), nullptr);
    const std::vector<std::pair<int32_t, CId>> delivered = Delivered();
    EXPECT_NE(std::find(delivered.begin(), delivered.end(),
                        std::pair<int32_t, CId>(DATA_CREATE_COMPLETE, projectId)),
              delivered.end());
}

// A project load that deletes a rendering there before and then makes it
// again: refused later, the rendering there before is still there; whole, the
// load's rendering takes its place.
TEST_F(DataNotificationCmdTest, AProjectLoadThatRemakesADeletedRenderingUndoesBoth) {
    RecordingNotifications host;
    m_services->SetNotifications2(&host);
    const CId projectId = m_project->GetObjectId();
    CVqsObject* asset = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_ASSET);
    CVqsObject* rendering = MakeUnder(asset, INTERNAL_CLSID_VESMAR_RENDERING);
    ASSERT_GE(rendering->SetInt32Property(PROP_REND_CLASS, 2), 0);
    const CId renderingId = rendering->GetObjectId();
    const auto projectStream = StreamOf(m_project);
    const auto renderingStream = StreamOf(rendering);
    m_queue.SendDataNotifications();
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    CId strayId;
    const auto stray = RemoteStream(INTERNAL_CLSID_VESMAR_CLIP, strayId);
    const int32_t registered = RegistrySize();

    const auto spoolOf = [&](bool refuseOne) {
        CSpoolFile spool(true);
        const std::string path = spool.GetFilename();
        const auto write = [&](const CId& id, const CId& classId, const CId& parentId,
                               const CPersistentMemoryBuffer& stream) {
            WriteDownloadRecord(spool, id, classId, parentId, stream.GetBuffer(),
                                static_cast<uint32_t>(stream.GetSize()));
            spool.IncrementRecordCount();
        };
        write(projectId, INTERNAL_CLSID_VESMAR_PROJECT, CId::NoId(), *projectStream);
        {
            CSpoolObjAdaptor writer(&spool);
            EXPECT_EQ(writer.WriteObject(Deletion(m_services->FindLiveObject(renderingId))),
                      VSM_OK);
        }
        write(renderingId, INTERNAL_CLSID_VESMAR_RENDERING, asset->GetObjectId(), *renderingStream);
        if (refuseOne)
            write(strayId, INTERNAL_CLSID_VESMAR_CLIP, CId(0x5A, 0, 0, 9), *stray);
        spool.Close();
        return path;
    };

    CDataNotificationCmd(spoolOf(true), true).Execute();
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "OnSessionDownloadFailed 88140102"),
              host.calls.end());
    ASSERT_EQ(m_services->FindLiveObject(renderingId), rendering);
    EXPECT_EQ(rendering->GetParent(), asset);
    EXPECT_EQ(RegistrySize(), registered);

    host.calls.clear();
    CDataNotificationCmd(spoolOf(false), true).Execute();
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "OnSessionDownloadFailed 88140102"),
              0);
    CVqsObject* remade = m_services->FindLiveObject(renderingId);
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(remade->GetParent(), asset);
    int32_t renderClass = 0;
    EXPECT_GE(remade->GetInt32Property(PROP_REND_CLASS, &renderClass), 0);
    EXPECT_EQ(renderClass, 2);
    EXPECT_EQ(RegistrySize(), registered);
}

// A session load that brought no record (its spool gone, no spool at all, a
// spool without records, or one whose header counts none of the records it
// holds) is a download that failed, with or without a project open: never a
// project loaded whole.
TEST_F(DataNotificationCmdTest, AProjectLoadThatBroughtNoRecordFailsTheDownload) {
    RecordingNotifications host;
    m_services->SetNotifications2(&host);
    CVqsObject* clip = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    const struct {
        const char* what;
        std::function<std::string()> spool;
    } cases[] = {
        {"a header that counts none of its records",
         [&] {
             CSpoolFile spool(true);
             const std::string path = spool.GetFilename();
             for (CVqsObject* object : {static_cast<CVqsObject*>(m_project), clip}) {
                 auto stream = StreamOf(object);
                 WriteDownloadRecord(spool, object->GetObjectId(), object->GetClassId(),
                                     object == clip ? m_project->GetObjectId() : CId::NoId(),
                                     stream->GetBuffer(), static_cast<uint32_t>(stream->GetSize()));
             }
             spool.Close();
             return path;
         }},
        {"a spool without records",
         [] {
             CSpoolFile spool(true);
             const std::string path = spool.GetFilename();
             spool.Close();
             return path;
         }},
        {"a file that is no spool",
         [] {
             std::string path;
             {
                 CSpoolFile spool(true);
                 path = spool.GetFilename();
                 spool.Close();
             }
             CPersistentFile file(path, CPersistentFile::kCreateForWriting);
             file << static_cast<uint32_t>(0x12345678);
             return path;
         }},
        {"a spool that is gone",
         [] {
             std::string path;
             {
                 CSpoolFile spool(true);
                 path = spool.GetFilename();
                 spool.Close();
             }
             std::remove(path.c_str());
             return path;
         }},
    };
    for (const bool open : {true, false}) {
        if (!open)
            CVqsProject::SetActiveProject(nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (open ? ", a project open" : ", none open"));
            host.calls.clear();
            m_queue.delivered.clear();
            m_services->SetLastErrorText("");
            const std::string path = c.spool();
            CDataNotificationCmd(path, true).Execute();
            while (!m_queue.pending.empty())
                m_services->ProcessNextDataNotification();

            for (const auto& [type, id] : Delivered())
                ADD_FAILURE() << "the host heard " << type << " of " << id.ToString();
            EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(),
                                 "OnSessionDownloadFailed 88140102"),
                      1);
            EXPECT_FALSE(TakeCopiedText(m_services->GetLastErrorTextCopy()).empty());
            EXPECT_EQ(CVqsProject::GetActiveProject(), open ? m_project : nullptr);
            EXPECT_FALSE(CPersistentFile::FileExists(path));
        }
    }
}

// A received change whose record cannot be read, or whose header leaves
// records out, is not dropped without a word: what came before is applied
// and announced, and the host hears that the download failed, and why.
TEST_F(DataNotificationCmdTest, AChangeWithADamagedRecordIsReportedToTheHost) {
    RecordingNotifications host;
    m_services->SetNotifications2(&host);
    CVqsObject* clip = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* arrangement = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    const struct {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
        bool secondCounted = true; // in the spool's header
    } cases[] = {
        // The second record's tag, length, then its object id's text.
        {"a stream length past the spool's end",
         [](std::vector<unsigned char>& record) {
             const size_t count = 4 + 4 + 3 * 36;
             record[count] = 0x7F;
         }},
        {"an object id that is no id",
         [](std::vector<unsigned char>& record) {
             std::fill(record.begin() + 8, record.begin() + 8 + 36, 'z');
         }},
        {"a header that counts only the first record", [](std::vector<unsigned char>&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        m_queue.delivered.clear();
        m_services->SetLastErrorText("");
        ASSERT_GE(clip->SetStringProperty(PROP_NAME, "First"), 0);
        ASSERT_GE(arrangement->SetStringProperty(PROP_NAME, "Second"), 0);
        const auto first = StreamOf(clip);
        const auto second = StreamOf(arrangement);
        ASSERT_GE(clip->SetStringProperty(PROP_NAME, "Before"), 0);
        ASSERT_GE(arrangement->SetStringProperty(PROP_NAME, "Before"), 0);
        std::string path;
        {
            CSpoolFile spool(true);
            path = spool.GetFilename();
            WriteDownloadRecord(spool, clip->GetObjectId(), clip->GetClassId(),
                                m_project->GetObjectId(), first->GetBuffer(),
                                static_cast<uint32_t>(first->GetSize()));
            spool.IncrementRecordCount();
            const int64_t start = spool.GetPosition64();
            WriteDownloadRecord(spool, arrangement->GetObjectId(), arrangement->GetClassId(),
                                m_project->GetObjectId(), second->GetBuffer(),
                                static_cast<uint32_t>(second->GetSize()));
            if (c.secondCounted)
                spool.IncrementRecordCount();
            const int64_t end = spool.GetPosition64();
            spool.Close();
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            std::vector<unsigned char> record(static_cast<size_t>(end - start));
            file.seekg(start);
            file.read(reinterpret_cast<char*>(record.data()), end - start);
            c.damage(record);
            file.seekp(start);
            file.write(reinterpret_cast<const char*>(record.data()), end - start);
        }
        CDataNotificationCmd(path, false).Execute();
        while (!m_queue.pending.empty())
            m_services->ProcessNextDataNotification();

        const std::vector<std::pair<int32_t, CId>> firstOnly{{DATA_UPDATE, clip->GetObjectId()}};
        EXPECT_EQ(Delivered(), firstOnly);
        EXPECT_EQ(TextOf(arrangement, PROP_NAME), "Before");
        EXPECT_EQ(
            std::count(host.calls.begin(), host.calls.end(), "OnSessionDownloadFailed 88140102"),
            1);
        const std::string reason = TakeCopiedText(m_services->GetLastErrorTextCopy());
        EXPECT_NE(reason.find("damaged"), std::string::npos) << reason;
        EXPECT_FALSE(CPersistentFile::FileExists(path));
    }
}

namespace {

// A host that edits, on one of its threads, what a running project load has
// just merged or made: the edit lands between two of the load's records.
class CHostEditingServices : public CVsmServices {
public:
    bool ApplyObjectChange(const CId& objectId, const CId& parentId, const CId& classId,
                           ObjectDownloadType kind, CPersistentMemoryBuffer* data,
                           bool wholeProject) override {
        const bool applied =
            CVsmServices::ApplyObjectChange(objectId, parentId, classId, kind, data, wholeProject);
        if (const auto edit = edits.find(objectId); edit != edits.end())
            edit->second(FindLiveObject(objectId));
        return applied;
    }
    std::map<CId, std::function<void(CVqsObject*)>> edits;
};

} // namespace

// A project load refused after the host edited what it loaded keeps the
// host's edits (a new name, a track made under an arrangement the load made)
// and undoes the rest; what the load alone changed is back as it was and not
// marked as the user's change, so the next post never sends the undo.
TEST_F(DataNotificationCmdTest, ARefusedProjectLoadKeepsWhatTheHostChangedWhileItRan) {
    auto* services = ReplaceServices<CHostEditingServices>();
    m_project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    m_services->SetActiveProject(m_project->GetObjectId());
    const CId projectId = m_project->GetObjectId();

    CVqsObject* edited = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* untouched = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    std::map<CId, std::unique_ptr<CPersistentMemoryBuffer>> loaded;
    for (CVqsObject* clip : {edited, untouched}) {
        ASSERT_GE(clip->SetStringProperty(PROP_NAME, "Loaded"), 0);
        ASSERT_GE(clip->SetStringProperty(PROP_COMMENT, "loaded"), 0);
        loaded[clip->GetObjectId()] = StreamOf(clip);
        ASSERT_GE(clip->SetStringProperty(PROP_NAME, "Before"), 0);
        clip->RemoveProperty(PROP_COMMENT);
        clip->SetModified(false);
    }
    CId arrangementId, strayId;
    const auto arrangement = RemoteStream(INTERNAL_CLSID_VESMAR_ARRANGEMENT, arrangementId);
    const auto stray = RemoteStream(INTERNAL_CLSID_VESMAR_CLIP, strayId);

    CId hostTrackId;
    services->edits[edited->GetObjectId()] = [](CVqsObject* clip) {
        ASSERT_EQ(clip->SetStringProperty(PROP_NAME, "Host"), PROP_CHANGED);
    };
    services->edits[arrangementId] = [&](CVqsObject* made) {
        CVqsTrack* track = nullptr;
        ASSERT_EQ(dynamic_cast<CVqsArrangement&>(*made).CreateTrack(&track), VSM_OK);
        hostTrackId = track->GetObjectId();
    };

    std::string path;
    {
        CSpoolFile spool(true);
        path = spool.GetFilename();
        for (CVqsObject* clip : {edited, untouched}) {
            const auto& stream = loaded[clip->GetObjectId()];
            WriteDownloadRecord(spool, clip->GetObjectId(), clip->GetClassId(), projectId,
                                stream->GetBuffer(), static_cast<uint32_t>(stream->GetSize()));
            spool.IncrementRecordCount();
        }
        WriteDownloadRecord(spool, arrangementId, INTERNAL_CLSID_VESMAR_ARRANGEMENT, projectId,
                            arrangement->GetBuffer(),
                            static_cast<uint32_t>(arrangement->GetSize()));
        spool.IncrementRecordCount();
        // A record whose parent names nothing: the load is refused.
        WriteDownloadRecord(spool, strayId, INTERNAL_CLSID_VESMAR_CLIP, CId(0x5A, 0, 0, 9),
                            stray->GetBuffer(), static_cast<uint32_t>(stray->GetSize()));
        spool.IncrementRecordCount();
        spool.Close();
    }
    CDataNotificationCmd(path, true).Execute();
    ASSERT_NE(hostTrackId, CId()) << "the host's track was made";

    EXPECT_EQ(TextOf(edited, PROP_NAME), "Host");
    bool modified = false;
    edited->IsModified(&modified, false);
    EXPECT_TRUE(modified) << "the host's own change goes with the next post";
    EXPECT_EQ(TextOf(untouched, PROP_NAME), "Before");
    EXPECT_EQ(TextOf(untouched, PROP_COMMENT), "(none)");
    untouched->IsModified(&modified, false);
    EXPECT_FALSE(modified) << "an undo is not the user's change";
    CVqsObject* track = m_services->FindLiveObject(hostTrackId);
    ASSERT_NE(track, nullptr) << "the host's track stays";
    EXPECT_EQ(track->GetParent(), m_services->FindLiveObject(arrangementId));
    EXPECT_EQ(m_services->FindObject(strayId), nullptr);
}

// A project kept with the user's unposted work when its control application
// was lost: receiving again loads the whole session into it. What others
// posted arrives; what the user changed, made or deleted and has not posted
// stays as the user left it, for the next post.
TEST_F(DataNotificationCmdTest, AWholeLoadIntoAKeptProjectLeavesTheUsersUnpostedWork) {
    const CId projectId = m_project->GetObjectId();
    CVqsObject* changed = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* untouched = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* deleted = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    ASSERT_GE(changed->SetStringProperty(PROP_NAME, "Server"), 0);
    ASSERT_GE(untouched->SetStringProperty(PROP_NAME, "Old"), 0);
    ASSERT_GE(deleted->SetStringProperty(PROP_NAME, "Server"), 0);
    // The session's copy of each: a rename of the untouched clip by another
    // user, and a clip only the session holds.
    const auto changedOnServer = StreamOf(changed);
    const auto deletedOnServer = StreamOf(deleted);
    ASSERT_GE(untouched->SetStringProperty(PROP_NAME, "Renamed"), 0);
    const auto untouchedOnServer = StreamOf(untouched);
    ASSERT_GE(untouched->SetStringProperty(PROP_NAME, "Old"), 0);
    CId postedId;
    const auto posted = RemoteStream(INTERNAL_CLSID_VESMAR_CLIP, postedId);
    const auto projectOnServer = StreamOf(m_project);
    for (CVqsObject* object : {static_cast<CVqsObject*>(m_project), changed, untouched, deleted})
        object->SetModified(false);
    // The user's unposted work: a rename, a new clip and a deletion.
    ASSERT_GE(changed->SetStringProperty(PROP_NAME, "Mine"), 0);
    CVqsObject* made = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    made->MarkNew();
    ASSERT_EQ(deleted->Remove(), VSM_OK);
    const CId changedId = changed->GetObjectId(), untouchedId = untouched->GetObjectId(),
              deletedId = deleted->GetObjectId(), madeId = made->GetObjectId();

    // Logged on in the session's studio, then the control application lost.
    m_services->SetLoggedOn(true);
    ASSERT_NO_FATAL_FAILURE(KeepProjectOfALostControlApplication());
    m_services->EnablePostReceive();
    EXPECT_FALSE(m_services->HasQueuedProjectChange()) << "the kept project was dropped";

    LoadSessionCopies({{projectId, INTERNAL_CLSID_VESMAR_PROJECT, projectOnServer.get()},
                       {changedId, INTERNAL_CLSID_VESMAR_CLIP, changedOnServer.get()},
                       {untouchedId, INTERNAL_CLSID_VESMAR_CLIP, untouchedOnServer.get()},
                       {deletedId, INTERNAL_CLSID_VESMAR_CLIP, deletedOnServer.get()},
                       {postedId, INTERNAL_CLSID_VESMAR_CLIP, posted.get()}});

    EXPECT_EQ(CVqsProject::GetActiveProject(), m_project);
    ASSERT_NE(m_services->FindLiveObject(postedId), nullptr) << "another user's clip is missing";
    EXPECT_EQ(m_services->FindLiveObject(postedId)->GetParent(), m_project);
    ASSERT_NE(m_services->FindLiveObject(untouchedId), nullptr);
    EXPECT_EQ(TextOf(m_services->FindLiveObject(untouchedId), PROP_NAME), "Renamed");
    ASSERT_NE(m_services->FindLiveObject(changedId), nullptr);
    EXPECT_EQ(TextOf(m_services->FindLiveObject(changedId), PROP_NAME), "Mine");
    EXPECT_NE(m_services->FindLiveObject(madeId), nullptr);
    EXPECT_EQ(m_services->FindLiveObject(deletedId), nullptr) << "a deletion came back";
    ASSERT_NE(m_services->FindObject(deletedId), nullptr);
    EXPECT_TRUE(m_services->FindObject(deletedId)->IsFlaggedDeleted());
}

// The session loaded into a kept project no longer holds some of its objects
// (another user removed them meanwhile): they go as that user's deletions
// would, the host told of each removed subtree's top, a rendering at once and
// untold. What is the user's own unposted work stays, with what holds it.
TEST_F(DataNotificationCmdTest, AWholeLoadIntoAKeptProjectRemovesWhatTheSessionNoLongerHolds) {
    const CId projectId = m_project->GetObjectId();
    CVqsObject* arrangement = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    CVqsObject* asset = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_ASSET);
    // Posted before, and no longer in the session.
    CVqsObject* gone = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* goneTrack = MakeUnder(arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    CVqsObject* goneEvent = MakeUnder(goneTrack, INTERNAL_CLSID_VESMAR_CLIP_EVENT);
    CVqsObject* goneRendering = MakeUnder(asset, INTERNAL_CLSID_VESMAR_RENDERING);
    // No longer in the session either, but the user renamed it, or made a
    // clip event under it, and has not posted that.
    CVqsObject* edited = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* holdingTrack = MakeUnder(arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    const auto projectOnServer = StreamOf(m_project);
    const auto arrangementOnServer = StreamOf(arrangement);
    const auto assetOnServer = StreamOf(asset);
    for (CVqsObject* object : {static_cast<CVqsObject*>(m_project), arrangement, asset, gone,
                               goneTrack, goneEvent, goneRendering, edited, holdingTrack})
        object->SetModified(false);
    ASSERT_GE(edited->SetStringProperty(PROP_NAME, "Mine"), 0);
    CVqsObject* made = MakeUnder(holdingTrack, INTERNAL_CLSID_VESMAR_CLIP_EVENT);
    made->MarkNew();
    const CId goneId = gone->GetObjectId(), goneTrackId = goneTrack->GetObjectId(),
              goneEventId = goneEvent->GetObjectId(),
              goneRenderingId = goneRendering->GetObjectId(), editedId = edited->GetObjectId(),
              holdingTrackId = holdingTrack->GetObjectId(), madeId = made->GetObjectId();

    // Kept by a lost control application, and receiving again in its session.
    ASSERT_NO_FATAL_FAILURE(KeepProjectOfALostControlApplication());
    m_services->EnablePostReceive();
    ASSERT_FALSE(m_services->HasQueuedProjectChange()) << "the kept project was dropped";

    m_queue.pending.clear();
    LoadSessionCopies(
        {{projectId, INTERNAL_CLSID_VESMAR_PROJECT, projectOnServer.get()},
         {arrangement->GetObjectId(), arrangement->GetClassId(), arrangementOnServer.get()},
         {asset->GetObjectId(), asset->GetClassId(), assetOnServer.get()}});

    EXPECT_EQ(m_services->FindObject(goneRenderingId), nullptr) << "a rendering goes at once";
    std::vector<std::pair<int32_t, CId>> told;
    for (const CDataNotificationRecord& record : m_queue.pending)
        told.emplace_back(record.m_type, record.m_objectId);
    // The load first, then the removals, in no order that matters.
    ASSERT_EQ(told.size(), 4u);
    std::sort(told.begin() + 2, told.end());
    std::vector<std::pair<int32_t, CId>> expected{{DATA_UPDATE, projectId},
                                                  {DATA_CREATE_COMPLETE, projectId},
                                                  {DATA_DELETE, goneTrackId},
                                                  {DATA_DELETE, goneId}};
    std::sort(expected.begin() + 2, expected.end());
    EXPECT_EQ(told, expected);
    // Each goes once the host has had its notice.
    ASSERT_NE(m_services->FindLiveObject(goneId), nullptr);
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    for (const CId& id : {goneId, goneTrackId, goneEventId})
        EXPECT_EQ(m_services->FindObject(id), nullptr) << id.ToString();
    EXPECT_EQ(CVqsProject::GetActiveProject(), m_project);
    ASSERT_NE(m_services->FindLiveObject(editedId), nullptr);
    EXPECT_EQ(TextOf(m_services->FindLiveObject(editedId), PROP_NAME), "Mine");
    ASSERT_NE(m_services->FindLiveObject(madeId), nullptr);
    EXPECT_EQ(m_services->FindLiveObject(madeId)->GetParent(),
              m_services->FindLiveObject(holdingTrackId));
}

// A load into the kept project that does not end whole (a damaged record)
// removes nothing and leaves the project kept: receiving again loads the
// session into it once more rather than drop it with the user's work.
TEST_F(DataNotificationCmdTest, AFailedLoadIntoAKeptProjectLeavesItKeptForTheNextTry) {
    RecordingNotifications host;
    m_services->SetNotifications2(&host);
    const CId projectId = m_project->GetObjectId();
    CVqsObject* gone = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    const auto projectOnServer = StreamOf(m_project);
    for (CVqsObject* object : {static_cast<CVqsObject*>(m_project), gone})
        object->SetModified(false);
    CVqsObject* made = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    made->MarkNew();
    const CId goneId = gone->GetObjectId(), madeId = made->GetObjectId();
    ASSERT_NO_FATAL_FAILURE(KeepProjectOfALostControlApplication());

    const auto load = [&](bool damaged) {
        CSpoolFile spool(true);
        const std::string path = spool.GetFilename();
        WriteDownloadRecord(spool, projectId, INTERNAL_CLSID_VESMAR_PROJECT, CId::NoId(),
                            projectOnServer->GetBuffer(),
                            static_cast<uint32_t>(projectOnServer->GetSize()));
        spool.IncrementRecordCount();
        if (damaged) {
            const uint8_t garbage[] = {1, 2, 3};
            CId otherId;
            RemoteStream(INTERNAL_CLSID_VESMAR_CLIP, otherId);
            WriteDownloadRecord(spool, otherId, INTERNAL_CLSID_VESMAR_CLIP, projectId, garbage,
                                sizeof(garbage));
            spool.IncrementRecordCount();
        }
        spool.Close();
        CDataNotificationCmd(path, true).Execute();
    };
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "a damaged load" : "the next, whole load");
        m_queue.pending.clear();
        m_services->EnablePostReceive();
        ASSERT_FALSE(m_services->HasQueuedProjectChange()) << "the kept project was dropped";
        load(damaged);
        EXPECT_EQ(CVqsProject::GetActiveProject(), m_project);
        EXPECT_NE(m_services->FindLiveObject(madeId), nullptr);
        const bool goneTold =
            std::any_of(m_queue.pending.begin(), m_queue.pending.end(),
                        [&](const CDataNotificationRecord& record) {
                            return record.m_type == DATA_DELETE && record.m_objectId == goneId;
                        });
        EXPECT_EQ(goneTold, !damaged);
    }
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "OnSessionDownloadFailed 88140102"),
              1);
}

// Receiving turned on twice before the session's project arrives asks for it
// twice: each load that comes goes into the kept project, so the second
// never writes the session's copy over the user's unposted rename, and what
// the session no longer holds is told once.
TEST_F(DataNotificationCmdTest, EachLoadAskedForTheKeptProjectLeavesTheUsersUnpostedWork) {
    const CId projectId = m_project->GetObjectId();
    CVqsObject* changed = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* gone = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    ASSERT_GE(changed->SetStringProperty(PROP_NAME, "Server"), 0);
    const auto projectOnServer = StreamOf(m_project);
    const auto changedOnServer = StreamOf(changed);
    for (CVqsObject* object : {static_cast<CVqsObject*>(m_project), changed, gone})
        object->SetModified(false);
    ASSERT_GE(changed->SetStringProperty(PROP_NAME, "Mine"), 0);
    const CId changedId = changed->GetObjectId(), goneId = gone->GetObjectId();
    ASSERT_NO_FATAL_FAILURE(KeepProjectOfALostControlApplication());

    m_services->EnablePostReceive();
    m_services->EnablePostReceive();
    ASSERT_FALSE(m_services->HasQueuedProjectChange()) << "the kept project was dropped";
    m_queue.pending.clear();
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        LoadSessionCopies({{projectId, INTERNAL_CLSID_VESMAR_PROJECT, projectOnServer.get()},
                           {changedId, INTERNAL_CLSID_VESMAR_CLIP, changedOnServer.get()}});
        EXPECT_EQ(CVqsProject::GetActiveProject(), m_project);
        ASSERT_NE(m_services->FindLiveObject(changedId), nullptr);
        EXPECT_EQ(TextOf(m_services->FindLiveObject(changedId), PROP_NAME), "Mine");
    }
    EXPECT_EQ(std::count_if(m_queue.pending.begin(), m_queue.pending.end(),
                            [&](const CDataNotificationRecord& record) {
                                return record.m_type == DATA_DELETE && record.m_objectId == goneId;
                            }),
              1);
}
