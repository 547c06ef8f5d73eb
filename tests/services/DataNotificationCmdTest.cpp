// A downloaded spool applied by the data-notification command.
#include "commands/DataNotificationCmd.h"
#include "commands/PostCompleteCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentFile.h"
#include "foundation/SpoolFile.h"
#include "objectmodel/VqsProject.h"
#include "persistence/SpoolObjAdaptor.h"
#include "tests/services/FacadeFixture.h"
#include "tools/control-stub/DownloadRecord.h"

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

    static CSpoolObject Deletion(CVqsObject* object) {
        CSpoolObject record;
        record.m_objectId = object->GetObjectId();
        record.m_classId = object->GetClassId();
        record.m_parentId = object->GetParent()->GetObjectId();
        record.m_type = DATA_DELETE;
        return record;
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
    std::string path;
    {
        CSpoolFile spool(true);
        path = spool.GetFilename();
        for (CVqsObject* object : {static_cast<CVqsObject*>(m_project), clip}) {
            auto stream = StreamOf(object);
            WriteDownloadRecord(spool, object->GetObjectId(), object->GetClassId(),
                                object == clip ? projectId : CId::NoId(), stream->GetBuffer(),
                                static_cast<uint32_t>(stream->GetSize()));
            spool.IncrementRecordCount();
        }
        spool.Close();
    }
    m_services->DropCurrentProject();
    m_services->QueueCommand(new CDataNotificationCmd(path, true));
    ASSERT_EQ(m_queue.pending.size(), 1u) << "the load waits";
    EXPECT_TRUE(CPersistentFile::FileExists(path));

    m_services->ProcessNextDataNotification();
    while (!m_queue.pending.empty())
        m_services->ProcessNextDataNotification();
    std::vector<std::pair<int32_t, CId>> seen;
    for (const CDataNotificationRecord& record : m_queue.delivered)
        seen.emplace_back(record.m_type, record.m_objectId);
    const std::vector<std::pair<int32_t, CId>> expected{{DATA_DELETE, projectId},
                                                        {DATA_CREATE_START, projectId},
                                                        {DATA_CREATE_COMPLETE, projectId}};
    EXPECT_EQ(seen, expected);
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
