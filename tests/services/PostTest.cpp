// Posting the local changes: the spool pair the post message names, and what
// the post-complete command does with it.
#include "commands/PostCompleteCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentFile.h"
#include "objectmodel/VqsProject.h"
#include "persistence/PostSpool.h"
#include "platform/window/MessageLoop.h"
#include "tests/commands/RecordingNotifications.h"
#include "tests/services/FacadeFixture.h"

#include <string>
#include <vector>

using namespace vsm::test;

namespace {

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

    static bool IsNew(CVqsObject* object) {
        bool isNew = false;
        object->IsNew(&isNew);
        return isNew;
    }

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
        m_host.calls.clear();
        m_services->Post();
        const std::string change = m_services->GetPostedChangeSpool();
        const std::string media = m_services->GetPostedMediaSpool();
        Complete(c.result, c.text, change, media);
        EXPECT_FALSE(m_services->IsPosting());
        EXPECT_EQ(m_host.calls, (std::vector<std::string>{c.call}));
        CVsmAllocHolder text(m_services->GetLastErrorTextCopy());
        EXPECT_STREQ(static_cast<const char*>(text.Get()), c.text);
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

TEST_F(PostTest, AnAnswerNamingOtherFilesTouchesNone) {
    m_services->Post();
    const std::string change = m_services->GetPostedChangeSpool();
    const std::string media = m_services->GetPostedMediaSpool();
    // Another pair of spools, as a confused or hostile peer might name.
    CPostSpool other;
    other.Keep();
    other.Close();
    Complete(0, "", other.GetChangeSpoolPath(), other.GetMediaSpoolPath());
    EXPECT_TRUE(CPersistentFile::FileExists(other.GetChangeSpoolPath()));
    EXPECT_TRUE(CPersistentFile::FileExists(other.GetMediaSpoolPath()));
    EXPECT_TRUE(CPersistentFile::FileExists(change)) << "the post's own pair is not touched";
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"OnPostComplete 0"}));
    EXPECT_FALSE(m_services->IsPosting());
    std::remove(other.GetChangeSpoolPath().c_str());
    std::remove(other.GetMediaSpoolPath().c_str());
    std::remove(change.c_str());
    std::remove(media.c_str());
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
