// A downloaded spool applied by the data-notification command.
#include "commands/DataNotificationCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentFile.h"
#include "foundation/SpoolFile.h"
#include "objectmodel/VqsProject.h"
#include "persistence/SpoolObjAdaptor.h"
#include "tests/services/FacadeFixture.h"

#include <string>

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
