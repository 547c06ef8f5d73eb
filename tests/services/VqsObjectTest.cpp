// The internal object on a real facade: what a new object carries, the guards
// of its typed access, the edit check, its states around a post, removal,
// custom-object references and its travel through the object stream.
#include "tests/services/FacadeFixture.h"

#include "foundation/Factory.h"
#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmEditRate.h"
#include "media/MediaFactories.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsCustomObject.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"
#include "persistence/DataLocator.h"
#include "persistence/Property.h"
#include "services/PropertyText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vsm::test;

namespace {

// Reads through the base class, so it also works where the guarded getter would refuse. A null
// text becomes an empty string, and the characters are copied into the result before the buffer is
// released.
std::string StringOf(CVqsObject* object, int32_t id) {
    char* text = nullptr;
    object->CPersistent::GetStringProperty(id, &text);
    std::string value = text ? text : "";
    VsmDeallocate(text);
    return value;
}

CId IdOf(CVqsObject* object, int32_t id) {
    CId value(0, 0, 0, 0);
    object->CPersistent::GetVesmarIdProperty(id, &value);
    return value;
}

// Takes the stored fields as UTC through timegm, so the result does not depend on the machine's
// time zone and can be compared with std::time. A failed read is reported but does not stop the
// test.
std::time_t TimeOf(CVqsObject* object, int32_t id) {
    struct tm value {};
    EXPECT_EQ(object->CPersistent::GetDateTimeProperty(id, &value), VSM_OK);
    return timegm(&value);
}

// Properties 13 and 15 to 20 in one text.
std::string Identity(CVqsObject* object) {
    // One string lets a single comparison cover all seven properties. The modification time is
    // among them, so a load that stamped the object anew would show as a difference.
    return IdOf(object, PROP_OBJECT_ID).ToString() + " " +
           std::to_string(TimeOf(object, PROP_CREATION_DATE_TIME)) + " " +
           std::to_string(TimeOf(object, PROP_LAST_MODIFIED_DATE_TIME)) + " " +
           IdOf(object, PROP_OWNER_ID).ToString() + " " + StringOf(object, PROP_OWNER_NAME) + " " +
           IdOf(object, PROP_CREATOR_PRODUCT_ID).ToString() + " " +
           StringOf(object, PROP_CREATOR_VERSION);
}

// Adds nothing to the fixture; it gives these tests a suite of their own.
class VqsObjectTest : public FacadeTest {};

} // namespace

TEST_F(VqsObjectTest, ANewObjectCarriesItsIdTimesOwnerAndCreator) {
    const CVesmarId product(1, 2, 3, 4);
    m_services->SetProductInfo(product, "3PAhost\r\nSDK2.7.511.0");
    m_services->SetLocalUser("", kLocalUser);
    // Taken before the clip is made, so the creation time, which has whole seconds, can at the
    // earliest be equal to it.
    const std::time_t before = std::time(nullptr);
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);

    EXPECT_TRUE(!!IdOf(clip, PROP_OBJECT_ID));
    EXPECT_EQ(m_services->FindObject(clip->GetObjectId()), clip);
    EXPECT_EQ(TimeOf(clip, PROP_CREATION_DATE_TIME), TimeOf(clip, PROP_LAST_MODIFIED_DATE_TIME));
    EXPECT_GE(TimeOf(clip, PROP_CREATION_DATE_TIME), before);
    EXPECT_EQ(IdOf(clip, PROP_OWNER_ID), CId(0, 0, 0, kLocalUser));
    // An empty user name is not stored as it is: the owner name gets this fixed text instead,
    // while the owner id still carries the user's number.
    EXPECT_EQ(StringOf(clip, PROP_OWNER_NAME), "Unknown Name");
    EXPECT_EQ(IdOf(clip, PROP_CREATOR_PRODUCT_ID), CId(product));
    EXPECT_EQ(StringOf(clip, PROP_CREATOR_VERSION), "3PAhost\r\nSDK2.7.511.0");
    // Filling in the defaults does not count as an edit, and an object is new only after MarkNew.
    // Tests that need a new object must call it themselves.
    EXPECT_EQ(clip->GetModifiedState(), CVqsObject::kNotModified);
    EXPECT_EQ(clip->GetNewState(), CVqsObject::kNotNew);

    m_services->SetLocalUser("alice", kLocalUser);
    CVqsObject* named = Make(INTERNAL_CLSID_VESMAR_CLIP);
    EXPECT_EQ(StringOf(named, PROP_OWNER_NAME), "alice");
    EXPECT_NE(named->GetObjectId(), clip->GetObjectId());
}

// A downloaded stream may carry a text with a NUL inside: what a post or a
// cache file name takes of it is what the host reads, the text up to the NUL.
TEST_F(VqsObjectTest, ATextReadForThePostEndsWhereTheHostsCopyEnds) {
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    // Setting a first value creates the property, so that FindProperty has something to return.
    // The loop then writes to the property itself, which accepts a NUL inside the text.
    ASSERT_GE(clip->SetStringProperty(PROP_NAME, "placeholder"), 0);
    CProperty* name = clip->FindProperty(PROP_NAME);
    ASSERT_NE(name, nullptr);
    // The lengths are given because a literal would otherwise end at its first NUL. The four
    // stored values should read as "Verse", "Ver", an empty text and again an empty text.
    for (const std::string& stored : {std::string("Verse"), std::string("Ver\0se", 6),
                                      std::string("\0hidden", 7), std::string()}) {
        name->SetString(clip, stored);
        EXPECT_EQ(ReadTextProperty(*clip, PROP_NAME), StringOf(clip, PROP_NAME))
            << "stored " << stored.size() << " bytes";
    }
}

TEST_F(VqsObjectTest, OnlyAChangedValueMarksTheObject) {
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    // The three results in this test tell the cases apart: PROP_CREATED for a first value,
    // PROP_CHANGED for a different one and VSM_OK for an equal one.
    EXPECT_EQ(clip->SetStringProperty(PROP_NAME, "Verse"), PROP_CREATED);
    EXPECT_EQ(clip->GetModifiedState(), CVqsObject::kModified);
    EXPECT_EQ(clip->SetStringProperty(PROP_NAME, "Chorus"), PROP_CHANGED);
    clip->SetModified(false);
    // An old stamp shows whether the equal value wrote a new one.
    struct tm old {};
    // tm_year counts from 1900 and tm_mon stays 0, so this is 1 January 2000, which no stamp
    // written during the test can equal.
    old.tm_year = 100;
    old.tm_mday = 1;
    // Set through the base class, so that planting the stamp neither marks the clip nor replaces
    // the stamp with the current time.
    clip->CPersistent::SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME, old);
    EXPECT_EQ(clip->SetStringProperty(PROP_NAME, "Chorus"), VSM_OK);
    EXPECT_EQ(clip->GetModifiedState(), CVqsObject::kNotModified);
    EXPECT_EQ(TimeOf(clip, PROP_LAST_MODIFIED_DATE_TIME), timegm(&old));
}

TEST_F(VqsObjectTest, ADeletedObjectRefusesGuardedAccessButKeepsItsIdentity) {
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    clip->SetInt32Property(PROP_LENGTH, 10);
    // The clip is not new, so Remove only flags it: the object stays alive and registered, and the
    // pointer can be used in the rest of the test.
    ASSERT_EQ(clip->Remove(), VSM_OK);
    ASSERT_TRUE(clip->IsFlaggedDeleted());
    EXPECT_EQ(clip->GetModifiedState(), CVqsObject::kModified);

    // These starting values differ from anything a successful read would give, so a refused getter
    // that wrote to its output would be noticed.
    int32_t number = 55;
    bool flag = true;
    char* text = nullptr;
    CId id(1, 1, 1, 1);
    CVsmEditRate rate;
    int32_t size = 0;
    // The calls run while the array is being initialised, from top to bottom, all on the deleted
    // clip. The loop below only compares the stored results.
    struct {
        const char* operation;
        int32_t result;
    } const refused[] = {
        {"GetInt32Property", clip->GetInt32Property(PROP_LENGTH, &number)},
        {"GetBoolProperty", clip->GetBoolProperty(PROP_MEDIA_POSTED, &flag)},
        {"GetStringProperty", clip->GetStringProperty(PROP_OWNER_NAME, &text)},
        {"GetVesmarIdProperty", clip->GetVesmarIdProperty(PROP_OBJECT_ID, &id)},
        {"GetEditRateProperty", clip->GetEditRateProperty(PROP_EDIT_RATE, &rate)},
        {"GetBlobSizeProperty", clip->GetBlobSizeProperty(PROP_DATA, &size)},
        {"SetInt32Property", clip->SetInt32Property(PROP_LENGTH, 11)},
        {"SetStringProperty", clip->SetStringProperty(PROP_NAME, "x")},
        {"SetBlobProperty", clip->SetBlobProperty(PROP_DATA, "ab", 2)},
        {"SetModified", clip->SetModified(true)},
        {"AddCustomObjectRef", clip->AddCustomObjectRef(CId(1, 2, 3, 4))},
        {"MarkCreatePosted", clip->MarkCreatePosted()},
    };
    for (const auto& c : refused)
        EXPECT_EQ(c.result, VSM_E_OBJECT_DELETED) << c.operation;
    EXPECT_EQ(number, 55) << "a refused read leaves its output";
    EXPECT_EQ(text, nullptr);

    // The id, the owner and the two state queries still answer on a deleted object, although the
    // typed getters for the same properties are refused above.
    EXPECT_TRUE(!!clip->GetObjectId());
    CId owner(0, 0, 0, 0);
    EXPECT_EQ(clip->GetOwnerId(&owner), VSM_OK);
    EXPECT_EQ(owner, CId(0, 0, 0, kLocalUser));
    bool isNew = true, deleted = false;
    EXPECT_EQ(clip->IsNew(&isNew), VSM_OK);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(clip->IsDeleted(&deleted), VSM_OK);
    EXPECT_TRUE(deleted);
    DataLocator locator{};
    // The data locator is the one typed setter here that a deleted object accepts. Success is
    // tested as not negative because creating a property gives PROP_CREATED and not VSM_OK.
    EXPECT_GE(clip->SetDataLocatorProperty(PROP_DATA_LOCATOR_COMPRESSED, locator), 0);
    EXPECT_EQ(clip->Remove(), VSM_OK) << "a second removal changes nothing";
    EXPECT_EQ(m_services->FindObject(clip->GetObjectId()), clip);
}

TEST_F(VqsObjectTest, TheEditCheckFollowsOwnershipOrTheCreator) {
    // kNobody becomes user 0 below: no entry in the table when ownership is on, and an all-zero
    // owner id when it is off.
    enum Holder { kMe, kOther, kNobody };
    enum State { kPlain, kNew, kCreatePosted };
    struct Case {
        bool ownership;
        Holder holder;
        State state;
        bool allowed;
    };
    const Case cases[] = {
        // With the fourth notification interface the session's table decides,
        // and what is new or create-posted is always the local user's.
        {true, kMe, kPlain, true},
        {true, kOther, kPlain, false},
        {true, kNobody, kPlain, false},
        {true, kMe, kNew, true},
        {true, kOther, kNew, true},
        {true, kNobody, kNew, true},
        {true, kMe, kCreatePosted, true},
        {true, kOther, kCreatePosted, true},
        {true, kNobody, kCreatePosted, true},
        // Without it only the creator may edit, whatever the state.
        {false, kMe, kPlain, true},
        {false, kOther, kPlain, false},
        {false, kNobody, kPlain, false},
        {false, kMe, kNew, true},
        {false, kOther, kNew, false},
        {false, kNobody, kCreatePosted, false},
        {false, kMe, kCreatePosted, true},
    };
    // The services are given a pointer to this local object. The last case has ownership off and
    // so sets the pointer back to null before the host goes out of scope; keep such a case at the
    // end.
    CNullNotifications4 host;
    for (const Case& c : cases) {
        m_services->SetNotifications4(c.ownership ? &host : nullptr);
        // A fresh clip for each case, so that no length, state or owner is carried over from the
        // one before.
        CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
        // A create-posted object has to be new first, so both of these states go through MarkNew.
        if (c.state != kPlain)
            clip->MarkNew();
        if (c.state == kCreatePosted) {
            ASSERT_EQ(clip->MarkCreatePosted(), VSM_OK);
        }
        const int32_t user = c.holder == kMe ? kLocalUser : c.holder == kOther ? kOtherUser : 0;
        if (c.ownership && user != 0)
            m_services->SetObjectOwner(user, clip->GetObjectId());
        // Without ownership the creator decides, and that is the owner id property. It is written
        // through the base class because this is preparation and not the edit under test.
        if (!c.ownership)
            clip->CPersistent::SetVesmarIdProperty(PROP_OWNER_ID,
                                                   CId(0, 0, 0, static_cast<uint32_t>(user)));
        // MarkNew also marks the object as modified. Clearing that here makes the state checked at
        // the end tell only about the edit.
        clip->SetModified(false);

        // For example, a new clip held by the other user: with ownership on, its state wins, the
        // result is PROP_CREATED and the length becomes 42. With ownership off, the foreign
        // creator wins, the result is VSM_E_REMOTE_OWNER and the length stays 0.
        const int32_t result = clip->SetInt32Property(PROP_LENGTH, 42);
        EXPECT_EQ(result, c.allowed ? PROP_CREATED : VSM_E_REMOTE_OWNER)
            << "ownership " << c.ownership << " holder " << c.holder << " state " << c.state;
        int32_t length = 0;
        clip->GetInt32Property(PROP_LENGTH, &length);
        EXPECT_EQ(length, c.allowed ? 42 : 0);
        EXPECT_EQ(clip->GetModifiedState(),
                  c.allowed ? CVqsObject::kModified : CVqsObject::kNotModified);
    }
}

TEST_F(VqsObjectTest, LoggedOffNothingIsMadeOrChangedButReadsWork) {
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    clip->SetInt32Property(PROP_LENGTH, 3);
    const int32_t before = RegistrySize();
    m_services->SetLoggedOn(false);

    // Being logged off throws, whereas a deleted object or a remote owner is reported through the
    // returned code.
    EXPECT_EQ(ThrownCode([&] { clip->SetInt32Property(PROP_LENGTH, 4); }), VSM_E_NOT_LOGGED_IN);
    EXPECT_EQ(ThrownCode([&] { CreateVqsObject(INTERNAL_CLSID_VESMAR_TRACK); }),
              VSM_E_NOT_LOGGED_IN);
    // The registry is counted because a constructor that throws after registering would leave an
    // entry for an object that does not exist.
    EXPECT_EQ(RegistrySize(), before) << "a refused object is not registered";
    int32_t length = 0;
    EXPECT_EQ(clip->GetInt32Property(PROP_LENGTH, &length), VSM_OK);
    EXPECT_EQ(length, 3);
}

TEST_F(VqsObjectTest, WithoutServicesNoObjectIsMade) {
    delete m_services;
    // Cleared because the services it pointed to are gone. Creating an object must then throw the
    // same code as when logged off.
    m_services = nullptr;
    EXPECT_EQ(ThrownCode([] { CreateVqsObject(INTERNAL_CLSID_VESMAR_CLIP); }), VSM_E_NOT_LOGGED_IN);
}

TEST_F(VqsObjectTest, PostStatesMoveWithThePost) {
    CVqsObject* before = Make(INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* during = Make(INTERNAL_CLSID_VESMAR_CLIP);
    before->SetInt32Property(PROP_LENGTH, 1);
    // The state a change leads to depends on when it is made: the first clip was changed before
    // posting began and stays kModified, the second is changed while the flag is set.
    m_services->SetPosting(true);
    during->SetInt32Property(PROP_LENGTH, 1);
    EXPECT_EQ(during->GetModifiedState(), CVqsObject::kModifiedDuringPost);
    m_services->SetPosting(false);
    // CleanUpAfterBroadcast returns the state it found and then moves the object one step down:
    // kModified becomes kNotModified, and kModifiedDuringPost becomes kModified.
    EXPECT_EQ(before->CleanUpAfterBroadcast(), CVqsObject::kModified);
    EXPECT_EQ(during->CleanUpAfterBroadcast(), CVqsObject::kModifiedDuringPost);
    EXPECT_EQ(before->GetModifiedState(), CVqsObject::kNotModified);
    EXPECT_EQ(during->GetModifiedState(), CVqsObject::kModified)
        << "changed while the post ran: it goes out with the next one";

    CVqsObject* created = Make(INTERNAL_CLSID_VESMAR_CLIP);
    created->MarkNew();
    EXPECT_EQ(created->GetModifiedState(), CVqsObject::kModified);
    ASSERT_EQ(created->MarkCreatePosted(), VSM_OK);
    EXPECT_TRUE(created->IsCreatePosted());
    // Called on the services and not on the object: it turns what is create-posted back into new,
    // so that the next post creates it again.
    m_services->RevertCreatePosted();
    EXPECT_EQ(created->GetNewState(), CVqsObject::kNew) << "a failed post";
    created->MarkCreatePosted();
    created->CleanUpAfterBroadcast();
    EXPECT_EQ(created->GetNewState(), CVqsObject::kNotNew) << "a post that went through";
    // The clean-up has already ended the create-posted state, so a later revert finds nothing to
    // turn back here.
    m_services->RevertCreatePosted();
    EXPECT_EQ(created->GetNewState(), CVqsObject::kNotNew);
}

TEST_F(VqsObjectTest, RemovingANewObjectDestroysItsSubtree) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    // Being new is what makes Remove destroy the project. Without this mark the removal is
    // refused, as the next test shows.
    project->MarkNew();
    CVqsArrangement* arrangement = nullptr;
    ASSERT_EQ(project->CreateArrangement(&arrangement), VSM_OK);
    CVqsTrack* track = nullptr;
    ASSERT_EQ(arrangement->CreateTrack(&track), VSM_OK);
    // The ids are copied now because the three pointers are no longer valid once the subtree is
    // destroyed.
    const CId ids[] = {project->GetObjectId(), arrangement->GetObjectId(), track->GetObjectId()};
    CVqsProject::SetActiveProject(project);

    ASSERT_EQ(project->Remove(), VSM_OK);
    for (const CId& id : ids)
        EXPECT_EQ(m_services->FindObject(id), nullptr);
    EXPECT_EQ(RegistrySize(), 0);
    // The active project must be cleared with the object, or it would point to a destroyed
    // project.
    EXPECT_EQ(CVqsProject::GetActiveProject(), nullptr);
}

TEST_F(VqsObjectTest, APostedProjectCannotBeRemoved) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    // The project was not marked new, so it counts as posted. The refusal comes before any change:
    // neither the deleted flag nor the modified mark is set.
    EXPECT_EQ(project->Remove(), VSM_E_NO_LONGER_SUPPORTED);
    EXPECT_FALSE(project->IsFlaggedDeleted());
    EXPECT_EQ(project->GetModifiedState(), CVqsObject::kNotModified);
}

TEST_F(VqsObjectTest, ARefusedReferenceChangeStillMarksTheObject) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto* custom = MakeUnder<CVqsCustomObject>(project, INTERNAL_CLSID_VESMAR_CUSTOM);
    CVqsObject* clip = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    const CId customId = custom->GetObjectId();
    // The custom object is not new, so it is only flagged as deleted. Adding a reference to its id
    // gives VSM_E_CAST, while removing an id that was not referenced gives VSM_E_OBJECT_NOT_FOUND.
    custom->Remove();

    EXPECT_EQ(clip->AddCustomObjectRef(customId), VSM_E_CAST);
    EXPECT_EQ(clip->GetModifiedState(), CVqsObject::kModified);
    // Cleared so that the second refusal has to set the mark again by itself.
    clip->SetModified(false);
    const CId unknown(5, 6, 7, 8);
    EXPECT_EQ(clip->RemoveCustomObjectRef(&unknown), VSM_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(clip->GetModifiedState(), CVqsObject::kModified);
    EXPECT_EQ(clip->RemoveCustomObjectRef(nullptr), VSM_E_NULL_POINTER);
}

TEST_F(VqsObjectTest, AReferenceToADeletedCustomObjectIsForgottenButStillWritten) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto* kept = MakeUnder<CVqsCustomObject>(project, INTERNAL_CLSID_VESMAR_CUSTOM);
    auto* dropped = MakeUnder<CVqsCustomObject>(project, INTERNAL_CLSID_VESMAR_CUSTOM);
    CVqsObject* clip = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    ASSERT_EQ(clip->AddCustomObjectRef(kept->GetObjectId()), VSM_OK);
    ASSERT_EQ(clip->AddCustomObjectRef(dropped->GetObjectId()), VSM_OK);
    // PreSave writes the reference list into its blob property. It has to run before the removal
    // so that the blob holds both ids.
    clip->PreSave();
    dropped->Remove();

    int32_t count = 0;
    EXPECT_EQ(clip->GetNumberOfCustomObjectRefs(&count), VSM_OK);
    EXPECT_EQ(count, 1);
    int32_t size = 0;
    // The blob is a four-byte count and sixteen bytes for each id, 36 bytes for two. Counting the
    // references above dropped the deleted one from the list but did not rewrite the blob.
    clip->CPersistent::GetBlobSizeProperty(PROP_CUSTOM_OBJECT_REFS, &size);
    EXPECT_EQ(size, 4 + 2 * 16) << "written before the deletion";
    CId id(0, 0, 0, 0);
    EXPECT_EQ(clip->GetFirstCustomObjectRefId(&id), VSM_OK);
    EXPECT_EQ(id, kept->GetObjectId());
    // At the end of the list the output is set to the empty id, so the last valid id does not
    // remain in it.
    EXPECT_EQ(clip->GetNextCustomObjectRefId(&id), VSM_S_END_OF_LIST);
    EXPECT_EQ(id, CId::NoId());
}

TEST_F(VqsObjectTest, AStreamRoundTripKeepsIdentityAndReferences) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto* custom = MakeUnder<CVqsCustomObject>(project, INTERNAL_CLSID_VESMAR_CUSTOM);
    CVqsObject* clip = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    clip->SetStringProperty(PROP_NAME, "Bridge");
    clip->AddCustomObjectRef(custom->GetObjectId());
    const CId id = clip->GetObjectId();
    // Identity and id are taken before the clip is deleted, since the loaded object has to be
    // compared with values and not with the old object.
    const std::string before = Identity(clip);
    auto stream = StreamOf(clip);
    // The id has to be free before the load: finding it afterwards then proves that the loaded
    // object registered itself.
    delete clip;
    ASSERT_EQ(m_services->FindObject(id), nullptr);

    int32_t status = -1;
    // The cast gives null both when the load fails and when it yields another kind of object; the
    // printed status helps to tell which.
    auto* loaded = dynamic_cast<CVqsObject*>(CPersistent::CreateFromStore(stream.get(), &status));
    ASSERT_NE(loaded, nullptr) << status;
    EXPECT_EQ(loaded->GetObjectId(), id);
    EXPECT_EQ(m_services->FindObject(id), loaded) << "registered under the loaded id";
    EXPECT_EQ(Identity(loaded), before);
    EXPECT_EQ(StringOf(loaded, PROP_NAME), "Bridge");
    CId reference(0, 0, 0, 0);
    EXPECT_EQ(loaded->GetFirstCustomObjectRefId(&reference), VSM_OK);
    EXPECT_EQ(reference, custom->GetObjectId());
    delete loaded;
}

// The references are written through a small fixed buffer when few: a list
// at its edge or far past it must come back whole.
TEST_F(VqsObjectTest, EveryReferenceOfALongListTravelsThroughTheStream) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    std::vector<CId> customs;
    for (int i = 0; i < 40; ++i)
        customs.push_back(
            MakeUnder<CVqsCustomObject>(project, INTERNAL_CLSID_VESMAR_CUSTOM)->GetObjectId());
    // The loaded references are expected in ascending id order. With the ids sorted first, the
    // expected list for any count is simply the start of this one.
    std::sort(customs.begin(), customs.end());
    // An empty list, eight and nine as the two sides of the buffer's edge, and forty as a list far
    // beyond it.
    for (const size_t count : {size_t{0}, size_t{8}, size_t{9}, size_t{40}}) {
        CVqsObject* clip = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
        for (size_t i = 0; i < count; ++i)
            clip->AddCustomObjectRef(customs[i]);
        const CId id = clip->GetObjectId();
        auto stream = StreamOf(clip);
        delete clip;

        int32_t status = -1;
        auto* loaded =
            dynamic_cast<CVqsObject*>(CPersistent::CreateFromStore(stream.get(), &status));
        ASSERT_NE(loaded, nullptr) << status;
        ASSERT_EQ(loaded->GetObjectId(), id);
        std::vector<CId> read;
        CId reference(0, 0, 0, 0);
        // The walk stops at the first result other than VSM_OK, so for a count of 0 the very first
        // call must already report the end and leave the list empty.
        for (int32_t result = loaded->GetFirstCustomObjectRefId(&reference); result == VSM_OK;
             result = loaded->GetNextCustomObjectRefId(&reference))
            read.push_back(reference);
        EXPECT_EQ(read, std::vector<CId>(customs.begin(), customs.begin() + count)) << count;
        delete loaded;
    }
}

// A loaded object is given each default its stream lacks, and keeps every
// value its stream carries.
TEST_F(VqsObjectTest, ALoadedObjectIsGivenOnlyTheDefaultsItsStreamLacks) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    CVqsObject* clip = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    // Values no default has.
    struct tm longAgo {};
    // 2 January 1999 for the creation and 3 January for the modification: older than any default
    // stamp, and different from each other, so that a mix-up would show.
    longAgo.tm_year = 99;
    longAgo.tm_mday = 2;
    clip->CPersistent::SetDateTimeProperty(PROP_CREATION_DATE_TIME, longAgo);
    longAgo.tm_mday = 3;
    clip->CPersistent::SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME, longAgo);
    clip->CPersistent::SetVesmarIdProperty(PROP_OWNER_ID, CId(1, 2, 3, 4));
    clip->CPersistent::SetStringProperty(PROP_OWNER_NAME, "carol");
    clip->CPersistent::SetVesmarIdProperty(PROP_CREATOR_PRODUCT_ID, CId(5, 6, 7, 8));
    clip->CPersistent::SetStringProperty(PROP_CREATOR_VERSION, "0.1");
    const int32_t defaults[] = {
        PROP_OBJECT_ID,  PROP_CREATION_DATE_TIME, PROP_LAST_MODIFIED_DATE_TIME, PROP_OWNER_ID,
        PROP_OWNER_NAME, PROP_CREATOR_PRODUCT_ID, PROP_CREATOR_VERSION};
    // Each property has to be read with the getter of its own type; turning all of them into text
    // lets one map and one comparison serve for times, ids and strings.
    const auto valueOf = [](CVqsObject* object, int32_t id) {
        if (id == PROP_OWNER_NAME || id == PROP_CREATOR_VERSION)
            return StringOf(object, id);
        if (id == PROP_CREATION_DATE_TIME || id == PROP_LAST_MODIFIED_DATE_TIME)
            return std::to_string(TimeOf(object, id));
        return IdOf(object, id).ToString();
    };
    std::map<int32_t, std::string> carried;
    for (const int32_t id : defaults)
        carried[id] = valueOf(clip, id);

    // The clip's stream whole (lacking 0) and without each default in turn.
    clip->PreSave();
    // The stream is put together by hand from here on, because the class's own saving would write
    // every property. Its head is the class id in four parts, the version and the number of
    // properties.
    const CId classId = clip->GetClassId();
    const auto version = static_cast<int16_t>(clip->GetVersion());
    std::map<int32_t, std::unique_ptr<CPersistentMemoryBuffer>> streams;
    // 0 stands for leaving nothing out. One of the eight streams is therefore complete, and the
    // count in its head is not reduced.
    std::vector<int32_t> lackings{0};
    lackings.insert(lackings.end(), std::begin(defaults), std::end(defaults));
    for (const int32_t lacking : lackings) {
        auto stream = std::make_unique<CPersistentMemoryBuffer>(4096);
        const auto& properties = clip->GetProperties();
        *stream << classId.GetD1() << classId.GetD2() << classId.GetD3() << classId.GetD4()
                << static_cast<uint16_t>(version)
                << static_cast<uint32_t>(properties.size() - (lacking ? 1 : 0));
        for (const auto& property : properties) {
            // Leaving one property out has to agree with the count in the head, which was written
            // one lower for these streams.
            if (property->GetId() == lacking)
                continue;
            // The form of a property depends on the version given in the head, so both have to
            // come from the same value.
            if (version > 1)
                property->SaveWithVersion(stream.get());
            else
                property->Save(stream.get());
        }
        // Writing leaves the position at the end; loading has to start from the beginning.
        stream->ResetPosition();
        streams[lacking] = std::move(stream);
    }
    // The streams hold copies of the values, so the clip can go, and its id is free when the
    // loaded objects register.
    delete clip;

    for (const auto& [lacking, stream] : streams) {
        int32_t status = -1;
        auto* loaded =
            dynamic_cast<CVqsObject*>(CPersistent::CreateFromStore(stream.get(), &status));
        ASSERT_NE(loaded, nullptr) << lacking << " " << status;
        for (const int32_t id : defaults) {
            ASSERT_NE(loaded->FindProperty(id), nullptr) << "lacking " << lacking << ": " << id;
            // The planted values are ones no default has, so a difference proves that the default
            // was filled in: without the owner name, the result must be something other than
            // "carol". Every other property must come back exactly as written.
            if (id == lacking)
                EXPECT_NE(valueOf(loaded, id), carried[id]) << "given its default: " << id;
            else
                EXPECT_EQ(valueOf(loaded, id), carried[id]) << "lacking " << lacking << ": " << id;
        }
        // Most of the streams carry the same object id, so each loaded object has to be gone
        // before the next one is created.
        delete loaded;
    }
}

TEST_F(VqsObjectTest, AMergeKeepsRegistrationAndReferences) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto* custom = MakeUnder<CVqsCustomObject>(project, INTERNAL_CLSID_VESMAR_CUSTOM);
    CVqsObject* clip = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    // Taken before the name and the reference are set, so the stream knows neither. The merge
    // below must not take their absence for a deletion.
    auto stream = StreamOf(clip);
    clip->SetStringProperty(PROP_NAME, "Local");
    clip->AddCustomObjectRef(custom->GetObjectId());
    const int32_t size = RegistrySize();

    int32_t status = -1;
    // Loads into the existing object and does not create another: the id must still lead to the
    // same pointer, and the registry must not grow.
    CPersistent::LoadFromStore(clip, stream.get(), &status);
    EXPECT_EQ(status, CPersistent::kStatusOk);
    EXPECT_EQ(m_services->FindObject(clip->GetObjectId()), clip);
    EXPECT_EQ(RegistrySize(), size);
    EXPECT_EQ(StringOf(clip, PROP_NAME), "Local") << "an id the stream lacks stays";
    int32_t count = 0;
    clip->GetNumberOfCustomObjectRefs(&count);
    EXPECT_EQ(count, 1);
}

TEST_F(VqsObjectTest, AncestorsAndRoot) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    CVqsObject* arrangement = MakeUnder(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    CVqsObject* track = MakeUnder(arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    CVqsObject* detached = Make(INTERNAL_CLSID_VESMAR_TRACK);
    EXPECT_TRUE(project->IsAncestorOf(track));
    EXPECT_FALSE(track->IsAncestorOf(project));
    // An object is not its own ancestor, whereas GetRoot does return the object itself when it has
    // no parent.
    EXPECT_FALSE(track->IsAncestorOf(track));
    EXPECT_EQ(track->GetRoot(), project);
    EXPECT_EQ(detached->GetRoot(), detached);
    EXPECT_EQ(project->FindObject(track->GetObjectId()), track);
    track->SetModified(true);
    bool modified = false;
    // The second argument decides whether the descendants are asked too. Only the track is marked,
    // two levels down, so the first answer is false and the second true.
    project->IsModified(&modified, false);
    EXPECT_FALSE(modified);
    project->IsModified(&modified, true);
    EXPECT_TRUE(modified) << "a grandchild's change";
}

// The factories are made by whichever threads first need an object: threads
// arriving together must make them once, and none may meet the factories of
// another thread destroyed under its lookup.
TEST(VqsFactories, ThreadsAskingTogetherMakeTheFactoriesOnce) {
    // Holds the threads back until all eight exist, so that they reach the registration close
    // together and not one after another as they are started.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&go] {
            while (!go.load())
                std::this_thread::yield();
            // Every thread registers both sets and then looks a class up, so a lookup in one
            // thread can overlap with a registration in another.
            RegisterVqsFactories();
            RegisterMediaFactories();
            // A class no factory makes: the lookup asks every factory.
            EXPECT_EQ(CreateObjectByClassId(CId(0x5eed, 1, 2, 3)), nullptr);
        });
    }
    go = true;
    // The threads hold a reference to go, so they have to finish before it leaves scope; a
    // std::thread destroyed without being joined would also end the program.
    for (auto& thread : threads)
        thread.join();
}
