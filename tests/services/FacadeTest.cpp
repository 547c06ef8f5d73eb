// The facade's own life and state: one per process, its error id, what it
// keeps and what its destruction takes with it.
#include "tests/services/FacadeFixture.h"

#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/VsmSessionInfo.h"
#include "objectmodel/VqsProject.h"
#include "tests/support/ScopedTestLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vsm::test;

// Uses no fixture, because FacadeTest creates a facade in SetUp and the first check needs a
// process without one. It also relies on earlier tests having deleted theirs.
TEST(VsmServicesLife, IsTheInstanceOnlyWhileItLives) {
    EXPECT_EQ(CVsmServices::GetInstance(), nullptr);
    auto* services = new CVsmServices;
    EXPECT_EQ(CVsmServices::GetInstance(), services);
    // Holds only while IVsmServices is the first base at offset zero; reordering the base classes
    // would break it.
    EXPECT_EQ(static_cast<IVsmServices*>(services), static_cast<void*>(services))
        << "the first interface is the object's start";
    delete services;
    EXPECT_EQ(CVsmServices::GetInstance(), nullptr);
    // There is no TearDown here, so the messenger is deleted by hand, after the facade as in the
    // fixture.
    IMessenger::Delete();
}

TEST(VsmServicesLife, TheErrorIdSpellsTheServicesName) {
    EXPECT_STREQ(SERVICES_ERROR_ID.ToString(), "{5665736d-6172-2053-6572-766963657320}");
}

class VsmServicesTest : public FacadeTest {};

// The track hangs under the arrangement and that under the project, while the clip has no parent.
// Destruction therefore has to deal with both a tree and a lone object.
TEST_F(VsmServicesTest, DestructionDestroysEveryObjectAndTheQueuedProjectFirst) {
    EnterStudio();
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    CVqsObject* arrangement = MakeUnder(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    MakeUnder(arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    Make(INTERNAL_CLSID_VESMAR_CLIP);
    CVqsProject::SetActiveProject(project);
    // Only queues the deletion: the project is still alive to be asked on the next line, and it is
    // left to the facade's destruction to finish the job.
    m_services->DropCurrentProject();
    ASSERT_TRUE(project->IsDeletionQueued());

    delete m_services;
    // TearDown deletes m_services as well; null makes that second delete a no-op.
    m_services = nullptr;
    // The active project is static and outlives the facade, so it would dangle if it were not
    // cleared.
    EXPECT_EQ(CVqsProject::GetActiveProject(), nullptr);
    // Every object left with the facade; the leak checker of the sanitizer
    // build sees any that did not.
}

TEST_F(VsmServicesTest, KeepsTheHostsIdentificationAndLogsIt) {
    ScopedTestLog log;
    const CVesmarId product("{01234567-89ab-cdef-0123-456789abcdef}");
    // The line break inside the version string must come back unchanged. The log check further
    // down looks only for the part before it.
    EXPECT_EQ(m_services->SetProductInfo(product, "3PAv1\r\nSDK2.7.511.0"), VSM_OK);
    EXPECT_EQ(m_services->GetVendorProductId(), product);
    EXPECT_EQ(m_services->GetVersionString(), "3PAv1\r\nSDK2.7.511.0");
    const std::string text = log.Text();
    EXPECT_NE(text.find("Vendor Product ID: {01234567-89ab-cdef-0123-456789abcdef}"),
              std::string::npos);
    EXPECT_NE(text.find("Generated version string: 3PAv1"), std::string::npos);
}

TEST_F(VsmServicesTest, StateFlagsCombineAsTheHostSeesThem) {
    // The fixture has already logged on, so it is the missing studio flag alone that makes this
    // false.
    EXPECT_FALSE(m_services->InStudio());
    EXPECT_FALSE(m_services->IsReceivingPosts());
    m_services->SetInStudio(true);
    EXPECT_TRUE(m_services->InStudio());
    EXPECT_FALSE(m_services->IsReceivingPosts());
    m_services->SetPostReceiveEnabled(true);
    EXPECT_TRUE(m_services->IsReceivingPosts());
    // The studio flag itself stays set; InStudio turns false because it also asks for the logon.
    // The service still counts as available without a user.
    m_services->SetLoggedOn(false);
    EXPECT_FALSE(m_services->InStudio()) << "a studio needs a logged-on user";
    EXPECT_TRUE(m_services->IsServiceAvailable());
    m_services->SetPosting(true);
    EXPECT_TRUE(m_services->IsPosting());
    m_services->SetPaused(true);
    EXPECT_TRUE(m_services->IsPaused());
}

TEST_F(VsmServicesTest, OwnsOneSessionInformationAtATime) {
    EXPECT_EQ(m_services->GetCurrentSessionInfo(), nullptr);
    // Must come from new, because the facade takes ownership and frees it when it is replaced or
    // cleared.
    auto* first = new CVsmSessionInfo("first", 1, 1);
    m_services->SetSessionInfo(first);
    EXPECT_EQ(m_services->GetCurrentSessionInfo(), first);
    // The first one is freed here; the sanitizer build sees it if not.
    m_services->SetSessionInfo(new CVsmSessionInfo("second", 2, 2));
    CVsmAllocHolder name(m_services->GetCurrentSessionInfo()->GetSessionNameCopy());
    EXPECT_STREQ(static_cast<const char*>(name.Get()), "second");
    m_services->ClearSessionInfo();
    EXPECT_EQ(m_services->GetCurrentSessionInfo(), nullptr);
}

TEST_F(VsmServicesTest, AnOperationRefusedByTheSessionStateThrowsWithTheServicesId) {
    m_services->SetLoggedOn(false);
    try {
        // The line after this runs only if Post returns. An exception of a class other than the
        // one caught leaves the test body, which also fails the test.
        m_services->Post();
        ADD_FAILURE() << "no exception";
    } catch (const CVsmLogicException& failure) {
        EXPECT_EQ(failure.GetVsmErrorType(), VSM_E_NOT_LOGGED_IN);
        EXPECT_EQ(failure.GetVesmarId(), SERVICES_ERROR_ID);
        CVsmAllocHolder context(failure.GetContextCopy());
        EXPECT_STREQ(static_cast<const char*>(context.Get()), "CVsmServices::Post");
    }
}

// Walks over the registry (bulk deletion, owner names) see the ids in their
// own order, whatever order the objects came in.
TEST_F(VsmServicesTest, TheRegistryIsWalkedInIdOrder) {
    // The first words go from 2 down to 1 and then up to 0xFFFFFFFF, and two ids differ only in
    // the last word, so arrival order cannot pass for sorted order.
    const std::vector<CId> ids = {CId(2, 0, 0, 0), CId(1, 9, 0, 0), CId(1, 2, 7, 0),
                                  CId(1, 2, 3, 9), CId(1, 2, 3, 4), CId(0xFFFFFFFF, 0, 0, 0)};
    for (const CId& id : ids) {
        CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
        // The registry is keyed by id, so the object must leave under its old id before the
        // property changes and return under the new one. The qualified call on the next line
        // bypasses any override of the setter.
        m_services->UnregisterObject(clip->GetObjectId(), clip);
        clip->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, id);
        m_services->RegisterObject(clip);
    }
    std::vector<CId> walked;
    for (const auto& entry : m_services->GetObjectRegistry())
        walked.push_back(entry.first);
    // Checked first because a short or empty walk would also count as sorted.
    ASSERT_EQ(walked.size(), ids.size());
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << "as CId orders them";
}

TEST_F(VsmServicesTest, TheRegistryFindsLiveObjectsAndReportsMissingOnes) {
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    const CId id = clip->GetObjectId();
    CVqsObject* found = nullptr;
    EXPECT_EQ(m_services->GetLiveObject(id, &found), VSM_OK);
    EXPECT_EQ(found, clip);
    EXPECT_TRUE(m_services->ObjectExists(id));
    // Make gives an object that is not new, so removal only marks it deleted. The live lookup then
    // fails and sets its output to null, while FindObject still returns the marked object.
    clip->Remove();
    EXPECT_EQ(m_services->GetLiveObject(id, &found), VSM_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(m_services->ObjectExists(id));
    EXPECT_EQ(m_services->FindObject(id), clip);
}
