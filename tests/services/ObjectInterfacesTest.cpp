// The host's operations on the project and its objects, and its questions
// about users.
#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/VsmUserInfo.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClip.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"
#include "objectmodel/VsmClip.h"
#include "objectmodel/VsmTrack.h"
#include "tests/services/FacadeFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using vsm::test::TakeCopiedText;
using vsm::test::ThrownCode;

// Checks what the services facade answers the host about users, projects, object handles and
// parent links, and which error code it throws when it refuses. Each test logs users on or builds
// objects through the fixture, calls the facade in m_services, and compares ids, names or the code
// from ThrownCode. Tests that log off do so as their last step, because nothing logs the user on
// again afterwards.
class ObjectInterfacesTest : public vsm::test::FacadeTest {
protected:
    void TearDown() override {
        // The active project is static state, so one left set here would carry over into the next
        // test.
        CVqsProject::SetActiveProject(nullptr);
        FacadeTest::TearDown();
    }

    // A project with an arrangement, a track and a clip, made by the local
    // user.
    void MakeTree() {
        m_project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
        // A failed ASSERT returns from MakeTree only; the calling test would go on with pointers
        // that are still null.
        ASSERT_EQ(m_project->CreateArrangement(&m_arrangement), VSM_OK);
        ASSERT_EQ(m_arrangement->CreateTrack(&m_track), VSM_OK);
        ASSERT_EQ(m_project->CreateClip(&m_clip), VSM_OK);
    }

    CVqsProject* m_project = nullptr;
    CVqsArrangement* m_arrangement = nullptr;
    CVqsTrack* m_track = nullptr;
    CVqsClip* m_clip = nullptr;
};

TEST_F(ObjectInterfacesTest, UserInfoByWhoTheUserIs) {
    // Carol made an object and left; only the object remembers her name.
    LogOn(kOtherUser, "carol");
    Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    LogOn(kLocalUser, "alice");
    m_services->AddStudioUser(5, "Bob");

    // Reported both for the local user and for an unknown one, so only the name tells those two
    // apart.
    const CVesmarId zero(0, 0, 0, 0);
    const struct {
        const char* what;
        CVesmarId id;
        std::string name;
        CVesmarId reportedId;
    } cases[] = {
        {"the local user", CVesmarId(0, 0, 0, kLocalUser), "alice", zero},
        {"a studio user", CVesmarId(0, 0, 0, 5), "Bob", CVesmarId(0, 0, 0, 5)},
        {"an object's owner", CVesmarId(0, 0, 0, kOtherUser), "carol",
         CVesmarId(0, 0, 0, kOtherUser)},
        {"nobody known", CVesmarId(0, 0, 0, 99), "Unknown User", zero},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CVsmUserInfo info = m_services->GetUserInfo(c.id);
        EXPECT_EQ(TakeCopiedText(info.GetNameCopy()), c.name);
        EXPECT_EQ(info.GetId(), c.reportedId);
    }

    m_services->SetLoggedOn(false);
    // Bob was found in the loop above, so it is the log-on state and not the id that decides here.
    EXPECT_EQ(ThrownCode([&] { m_services->GetUserInfo(CVesmarId(0, 0, 0, 5)); }), 0x88140103);
}

TEST_F(ObjectInterfacesTest, CreateProjectOnlyWhenReceivingAndNoneExists) {
    // Refused with the same code outside a studio and in one that is not receiving; the call
    // succeeds only after EnterStudio.
    EXPECT_EQ(ThrownCode([&] { m_services->CreateProject(); }), 0x8814011F);
    m_services->SetInStudio(true);
    EXPECT_EQ(ThrownCode([&] { m_services->CreateProject(); }), 0x8814011F)
        << "in a studio without post receiving";
    EnterStudio();

    const CVesmarId id = m_services->CreateProject();
    CVqsProject* project = CVqsProject::GetActiveProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(CId(id), project->GetObjectId());
    bool isNew = false;
    project->IsNew(&isNew);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(m_services->GetLocalProjectId(), id);
    // Receiving is still on, so the code changes from 0x8814011F to 0x88140100: the project just
    // made is now the obstacle.
    EXPECT_EQ(ThrownCode([&] { m_services->CreateProject(); }), 0x88140100);

    // Even a project marked deleted is still the studio's project.
    project->MarkDeleted();
    EXPECT_EQ(ThrownCode([&] { m_services->CreateProject(); }), 0x88140100);
    // The two answers part here: the deleted project still blocks a new one, yet its id is no
    // longer reported.
    EXPECT_EQ(m_services->GetLocalProjectId(), CVesmarId::NoId());

    m_services->SetLoggedOn(false);
    // Log-on is checked before the existing project, which would otherwise give 0x88140100 again.
    EXPECT_EQ(ThrownCode([&] { m_services->CreateProject(); }), 0x88140103);
}

TEST_F(ObjectInterfacesTest, LocalProjectIdOnlyWhileReceiving) {
    MakeTree();
    // MakeTree does not go through the facade's CreateProject, so the test makes the project
    // active itself.
    CVqsProject::SetActiveProject(m_project);
    EXPECT_EQ(m_services->GetLocalProjectId(), CVesmarId::NoId());
    EnterStudio();
    EXPECT_EQ(CId(m_services->GetLocalProjectId()), m_project->GetObjectId());
}

TEST_F(ObjectInterfacesTest, HandlesByClass) {
    MakeTree();
    const CVesmarId clipId = m_clip->GetObjectId();
    std::unique_ptr<IVsmObject> handle(m_services->CreateVsmInterface(clipId));
    // Only an id was passed, so the facade picked the handle's type from the object's class.
    ASSERT_NE(dynamic_cast<CVsmClip*>(handle.get()), nullptr);
    EXPECT_EQ(handle->GetObjectId(), clipId);
    // A live object of the wrong class gives null, not an exception.
    EXPECT_EQ(m_services->CreateTrackInterface(clipId), nullptr);
    std::unique_ptr<IVsmTrack> track(m_services->CreateTrackInterface(m_track->GetObjectId()));
    EXPECT_NE(track, nullptr);

    m_clip->MarkDeleted();
    // Caught by hand because the exception's context text is checked as well as its code.
    try {
        m_services->CreateVsmInterface(clipId);
        ADD_FAILURE() << "a deleted object has no handle";
    } catch (const CVsmException& failure) {
        EXPECT_EQ(failure.GetVsmErrorType(), 0x88140101);
        EXPECT_EQ(TakeCopiedText(failure.GetContextCopy()), "CVsmServices::CreateVsmInterface,1");
    }
    EXPECT_EQ(ThrownCode([&] { m_services->CreateVsmInterface(CVesmarId(9, 9, 9, 9)); }),
              0x88140101);
}

TEST_F(ObjectInterfacesTest, IsParentLooksAllTheWayUp) {
    MakeTree();
    const CVesmarId project = m_project->GetObjectId();
    const CVesmarId arrangement = m_arrangement->GetObjectId();
    const CVesmarId track = m_track->GetObjectId();
    const CVesmarId clip = m_clip->GetObjectId();
    // The child comes first and the ancestor second: from the track, the arrangement is one step
    // up and the project two. Reversed ids, or an object asked about itself, give false.
    EXPECT_TRUE(m_services->IsParent(track, arrangement));
    EXPECT_TRUE(m_services->IsParent(track, project));
    EXPECT_FALSE(m_services->IsParent(track, track));
    EXPECT_FALSE(m_services->IsParent(track, clip));
    EXPECT_FALSE(m_services->IsParent(project, track));
    m_arrangement->MarkDeleted();
    EXPECT_TRUE(m_services->IsParent(track, arrangement)) << "deleted objects are still found";
    // An unknown id on either side throws; false is the answer for two known objects that are not
    // so related.
    EXPECT_EQ(ThrownCode([&] { m_services->IsParent(CVesmarId(9, 9, 9, 9), project); }),
              0x88140101);
    EXPECT_EQ(ThrownCode([&] { m_services->IsParent(track, CVesmarId(9, 9, 9, 9)); }), 0x88140101);
}

TEST_F(ObjectInterfacesTest, SmallQueries) {
    EXPECT_EQ(TakeCopiedText(m_services->GetSdkVersionCopy()), "2.7.511.0");
    // The value has only the top bit set, beyond the positive range of int32_t, so the cast makes
    // the comparison with the signed result exact.
    EXPECT_EQ(m_services->GetStudioPermissions(), static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(m_services->GetStudioProjectId(), CVesmarId::NoId());
    const CVsmLocation nowhere = m_services->GetCurrentLocation();
    EXPECT_EQ(nowhere.GetRoomId(), -1);
    m_services->SetLoggedOn(false);
    EXPECT_EQ(ThrownCode([&] { m_services->GetStudioPermissions(); }), 0x88140103);
    EXPECT_EQ(ThrownCode([&] { m_services->GetStudioProjectId(); }), 0x88140103);
}

} // namespace
