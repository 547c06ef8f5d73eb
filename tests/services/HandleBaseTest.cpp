// The call pattern every handle method follows, the handle base's own
// operations, the host's data on extendable and custom objects, and the
// handle factories.
#include "tests/services/HandleFixture.h"

#include "foundation/InterfaceIds.h"
#include "foundation/InternalClassIds.h"
#include "media/VsmAsset.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/ServicesErrorId.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VsmArrangement.h"
#include "objectmodel/VsmClip.h"
#include "objectmodel/VsmClipEvent.h"
#include "objectmodel/VsmCrossFade.h"
#include "objectmodel/VsmCustomObject.h"
#include "objectmodel/VsmFade.h"
#include "objectmodel/VsmProject.h"
#include "objectmodel/VsmTrack.h"
#include "tests/support/ScopedTestLog.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vsm::test;

namespace {

// HandleOf binds a handle of the object's own kind. HandleAs names the class separately, and
// several tests use it to put a handle of one class on an object of another.
class HandleBaseTest : public HandleTest {};

} // namespace

TEST_F(HandleBaseTest, AFailureCodeChoosesItsClassAndCarriesTheObjectIdAndContext) {
    CVqsObject* arrangement = Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    auto handle = HandleOf<CVsmArrangement>(arrangement);
    // The codes are unsigned because a value such as 0x88140101 does not fit int32_t and would be
    // a narrowing error inside the braces. They are cast back where the call fails.
    const struct {
        uint32_t code;
        const char* kind;
    } cases[] = {
        {0x88140101, "Logic"}, {0x88040100, "NonFatal"}, {0x88040103, "NonFatal"},
        {0x8414010D, "Fatal"}, {0x84140103, "Fatal"},    {0x80000001, "Internal"},
    };
    for (const auto& row : cases) {
        const Thrown thrown = Catch([&] {
            // The call is built inside the lambda, so the exception passes through its scope as in
            // a real handle method. The text given here is what must come back as the context.
            CHandleCall call(*handle, "CVsmArrangement::Probe");
            VSM_HANDLE_FAIL(call, static_cast<int32_t>(row.code));
        });
        EXPECT_EQ(static_cast<uint32_t>(thrown.code), row.code);
        EXPECT_EQ(thrown.kind, row.kind) << std::hex << row.code;
        // With an object bound, the exception names that object and not the services id.
        EXPECT_EQ(CId(thrown.objectId), arrangement->GetObjectId());
        EXPECT_EQ(thrown.context, "CVsmArrangement::Probe");
    }
}

TEST_F(HandleBaseTest, AnUnboundHandleFailsTheLookupButStillAnswersItsIdentity) {
    // No id is ever set, so the lookup itself fails. That is why the error carries the services id
    // and the context of the lookup, and not the arrangement's id with GetTempo.
    CVsmArrangement unbound;
    const Thrown thrown = Catch([&] { unbound.GetTempo(); });
    EXPECT_EQ(thrown.code, VSM_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(thrown.kind, "Logic");
    EXPECT_EQ(thrown.objectId, SERVICES_ERROR_ID);
    EXPECT_EQ(thrown.context, "CVsmObject::GetVqsObject");
    EXPECT_EQ(Catch([&] { unbound.GetLocalUserData(); }).code, VSM_E_OBJECT_NOT_FOUND);
    // The class id and the interfaces belong to the handle itself, so they are answered without
    // looking up an object.
    EXPECT_EQ(unbound.GetClassId(), CLSID_VESMAR_ARRANGEMENT);
    EXPECT_NE(unbound.QueryVsmInterface(IID_VESMAR_OBJECT2), nullptr);
}

TEST_F(HandleBaseTest, ADeletedObjectFailsWithItsOwnIdWhileARemovedNewOneIsGone) {
    CVqsObject* posted = Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    auto handle = HandleOf<CVsmArrangement>(posted);
    // The object is not new, so it is only marked deleted. Later calls still find it, which lets
    // the failure carry its own id and the name of the method called.
    handle->Remove();
    const Thrown thrown = Catch([&] { handle->GetTempo(); });
    EXPECT_EQ(thrown.code, VSM_E_OBJECT_DELETED);
    EXPECT_EQ(thrown.kind, "NonFatal");
    EXPECT_EQ(CId(thrown.objectId), posted->GetObjectId());
    EXPECT_EQ(thrown.context, "CVsmArrangement::GetTempo");
    // Identity and posted state remain readable on a deleted object, but a second Remove is
    // refused.
    EXPECT_EQ(CId(handle->GetObjectId()), posted->GetObjectId());
    EXPECT_TRUE(handle->HasBeenPosted());
    EXPECT_EQ(Catch([&] { handle->Remove(); }).code, VSM_E_OBJECT_DELETED);

    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto projectHandle = HandleOf<CVsmProject>(project);
    auto fresh = HandleAs<CVsmClip>(project, CLSID_VESMAR_CLIP);
    // The handle starts on the project and is moved here to the clip just created, which is new
    // and therefore not posted.
    fresh->SetObjectId(projectHandle->CreateClip());
    EXPECT_FALSE(fresh->HasBeenPosted());
    // A new object is not kept as a deleted one. Nothing is left to look up, so even GetObjectId
    // fails, and the errors fall back to the services id.
    fresh->Remove();
    const Thrown gone = Catch([&] { fresh->GetLength(); });
    EXPECT_EQ(gone.code, VSM_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(gone.objectId, SERVICES_ERROR_ID);
    EXPECT_EQ(Catch([&] { fresh->GetObjectId(); }).code, VSM_E_OBJECT_NOT_FOUND);
}

TEST_F(HandleBaseTest, AFailingCallLogsItsEntryTheInternalLinesTheIdLookupAndTheException) {
    ScopedTestLog log;
    CVqsObject* arrangement = Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    auto handle = HandleOf<CVsmArrangement>(arrangement);
    handle->SetTempo(120);
    auto clip = HandleAs<CVsmClip>(arrangement, CLSID_VESMAR_CLIP);
    clip->SetLength(44100);
    // Must follow the successful SetTempo, since from here the arrangement belongs to another user
    // and edits are refused.
    OwnedByOther(arrangement);
    EXPECT_EQ(Catch([&] { handle->SetTempo(90); }).code, VSM_E_REMOTE_OWNER);

    const std::string text = log.Text();
    EXPECT_NE(text.find("CVsmArrangement::SetTempo 120"), std::string::npos);
    EXPECT_NE(text.find("CVsmClip::SetLength 44100"), std::string::npos);
    // The value 90 separates the refused call from the earlier one with 120. Each later search
    // starts from a position already found, so the checks prove the order of the lines and not
    // just their presence.
    const size_t entry = text.find("CVsmArrangement::SetTempo 90");
    ASSERT_NE(entry, std::string::npos);
    // The edit check's own line comes between the entry and the id lookup.
    const size_t internal = text.find("CVsmServices::GetUserId", entry);
    const size_t lookup = text.find("CVsmObject::GetObjectId", entry);
    ASSERT_NE(lookup, std::string::npos);
    // A missing internal line is caught too: find would return npos, the largest size_t, which is
    // not less than lookup.
    EXPECT_LT(internal, lookup);
    const size_t failure = text.find("CVsmException::LogException", lookup);
    ASSERT_NE(failure, std::string::npos);
    EXPECT_NE(text.find("CVsmArrangement::SetTempo", failure), std::string::npos)
        << "the exception's context";
}

TEST_F(HandleBaseTest, UnsetPropertiesReadEmptyWithoutThrowing) {
    CVqsObject* arrangement = Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    auto handle = HandleOf<CVsmArrangement>(arrangement);
    EXPECT_EQ(handle->GetTempo(), 0);
    const CVsmTimeSignature signature = handle->GetTimeSignature();
    EXPECT_EQ(signature, CVsmTimeSignature());
    // An unset edit rate reads as the uninitialised rate with units 0, so a caller can tell it
    // from a real one by comparing with this value.
    const CVsmEditRate uninitialised(CVsmEditRate::UninitializedEditRate(),
                                     CVsmEditRate::EditRateUnitsType(0));
    EXPECT_EQ(handle->GetAudioEditRate(), uninitialised);
    EXPECT_EQ(handle->GetMidiEditRate(), uninitialised);
    // An unset text reads as null and not as an empty string, so callers must check before using
    // it.
    EXPECT_EQ(handle->GetNameCopy(), nullptr);
    EXPECT_EQ(handle->GetCommentCopy(), nullptr);
    EXPECT_EQ(handle->GetPostFlags(), 0);
    EXPECT_EQ(handle->GetDataSize(), 0);
    EXPECT_EQ(handle->GetDataType(), CVesmarId(0, 0, 0, 0));
    // A fade handle on an arrangement: its properties were never set there, so each getter has to
    // fall back to its empty value. The cross-fade and clip event handles below do the same.
    auto fade = HandleAs<CVsmFade>(arrangement, CLSID_VESMAR_FADE);
    EXPECT_EQ(fade->GetFade(), Fade());
    EXPECT_EQ(fade->GetShape(), FadeShape(0));
    auto crossFade = HandleAs<CVsmCrossFade>(arrangement, CLSID_VESMAR_CROSS_FADE);
    EXPECT_EQ(crossFade->GetInClipEventRefId(), CVesmarId(0, 0, 0, 0));
    auto clipEvent = HandleAs<CVsmClipEvent>(arrangement, CLSID_VESMAR_CLIP_EVENT);
    EXPECT_EQ(clipEvent->GetLayer(), 0);
    EXPECT_EQ(clipEvent->GetDataKind(), CVesmarId(0, 0, 0, 0));
}

TEST_F(HandleBaseTest, AnEqualValueChangesNothingWhileADifferentOneMarksTheObject) {
    CVqsObject* arrangement = Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    auto handle = HandleOf<CVsmArrangement>(arrangement);
    handle->SetTempo(120);
    // Clears the mark left by the first SetTempo, so that the checks below see only the effect of
    // the later calls.
    arrangement->SetModified(false);
    tm stamped = handle->GetLastModifiedDateTime();
    // Moved back a whole year because a new stamp taken within the same second would look
    // unchanged. If SetTempo with the equal value stamped the object, the year would jump forward
    // again.
    stamped.tm_year -= 1;
    arrangement->CPersistent::SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME, stamped);
    handle->SetTempo(120);
    EXPECT_FALSE(handle->IsModified(false));
    EXPECT_EQ(handle->GetLastModifiedDateTime().tm_year, stamped.tm_year);
    handle->SetTempo(121);
    EXPECT_TRUE(handle->IsModified(false));
    EXPECT_EQ(handle->GetTempo(), 121);
}

TEST_F(HandleBaseTest, TextsAreCopiedInAndOutAndANullTextIsRefused) {
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    auto handle = HandleOf<CVsmClip>(clip);
    handle->SetName("take 3");
    // The copy belongs to the caller; the holder frees it even if a check ends the test early.
    CVsmAllocHolder name(handle->GetNameCopy());
    EXPECT_STREQ(static_cast<const char*>(name.Get()), "take 3");
    // The refusal comes without a change to the object: the comment still reads as unset
    // afterwards.
    const Thrown thrown = Catch([&] { handle->SetComment(nullptr); });
    EXPECT_EQ(thrown.code, VSM_E_NULL_POINTER);
    EXPECT_EQ(thrown.kind, "Fatal");
    EXPECT_EQ(handle->GetCommentCopy(), nullptr);
}

TEST_F(HandleBaseTest, VersionInterfacesAreTheHandlesOwnAndForeignIdsGiveNull) {
    CVqsObject* object = Make(INTERNAL_CLSID_VESMAR_TRACK);
    // Each row makes a handle of one class and names an interface that it must offer. All of them
    // sit on the same track, since the answer depends on the class of the handle and not on the
    // object.
    const struct {
        std::function<std::unique_ptr<CVsmObject>()> make;
        const CVesmarId* own;
    } cases[] = {
        {[&] {
             return std::unique_ptr<CVsmObject>(HandleAs<CVsmTrack>(object, CLSID_VESMAR_TRACK));
         },
         &IID_VESMAR_TRACK2},
        {[&] {
             return std::unique_ptr<CVsmObject>(HandleAs<CVsmAsset>(object, CLSID_VESMAR_ASSET));
         },
         &IID_VESMAR_ASSET3},
        {[&] {
             return std::unique_ptr<CVsmObject>(
                 HandleAs<CVsmClipEvent>(object, CLSID_VESMAR_CLIP_EVENT));
         },
         &IID_VESMAR_CLIPEVENT2},
        {[&] { return std::unique_ptr<CVsmObject>(HandleAs<CVsmClip>(object, CLSID_VESMAR_CLIP)); },
         &IID_VESMAR_OBJECT2},
    };
    for (const auto& row : cases) {
        std::unique_ptr<CVsmObject> handle = row.make();
        void* first = handle->QueryVsmInterface(*row.own);
        EXPECT_NE(first, nullptr);
        // A repeated query gives the same pointer, as expected of an interface that is part of the
        // handle.
        EXPECT_EQ(handle->QueryVsmInterface(*row.own), first);
        EXPECT_NE(handle->QueryVsmInterface(IID_VESMAR_OBJECT2), nullptr);
        for (const CVesmarId* foreign :
             {&IID_VESMAR_ASSET2, &IID_VESMAR_TRACK2, &IID_VESMAR_CLIPEVENT2, &IID_VESMAR_ASSET3}) {
            // Skips the row's own id, and also IID_VESMAR_ASSET2 for the asset. For the track row
            // the two asset ids and the clip event id must give null; for the clip row all four
            // ids must.
            if (*foreign != *row.own &&
                !(*row.own == IID_VESMAR_ASSET3 && *foreign == IID_VESMAR_ASSET2)) {
                EXPECT_EQ(handle->QueryVsmInterface(*foreign), nullptr);
            }
        }
    }
}

TEST_F(HandleBaseTest, TheObjectVersionReadsTheObjectPostFlagsEvenOnAnAsset) {
    CVqsObject* asset = Make(INTERNAL_CLSID_VESMAR_ASSET);
    auto handle = HandleOf<CVsmAsset>(asset);
    // Stores 5 under the object's own flags, while SetPostFlags on the next line stores 3 as the
    // asset's. Different numbers show which of the two a getter reads.
    asset->CPersistent::SetInt32Property(PROP_OBJECT_POST_FLAGS, 5);
    handle->SetPostFlags(3);
    // The query returns void*, so the cast must name exactly the interface that was asked for;
    // with several bases another type could point into the wrong part of the handle.
    auto* object2 = static_cast<IVsmObject2*>(handle->QueryVsmInterface(IID_VESMAR_OBJECT2));
    EXPECT_EQ(object2->GetPostFlags(), 5);
    EXPECT_EQ(static_cast<IVsmAsset*>(handle.get())->GetPostFlags(), 3);
    EXPECT_TRUE(object2->HasBeenPosted());
}

TEST_F(HandleBaseTest, HostDataIsCopiedWholeOrTheCallFails) {
    CVqsObject* custom = Make(INTERNAL_CLSID_VESMAR_CUSTOM);
    auto handle = HandleOf<CVsmCustomObject>(custom);
    const char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    char buffer[16] = {};
    // Works both ways: it gives the buffer's capacity on the way in and the number of bytes copied
    // on the way out.
    int32_t size = 16;
    handle->GetData(buffer, size);
    EXPECT_EQ(size, 16) << "no data: size untouched";
    handle->SetData(bytes, 10);
    EXPECT_EQ(handle->GetDataSize(), 10);

    // With 10 bytes stored, capacities 10 and 16 both succeed and set the size to 10. Capacity 4
    // fails and leaves 4, so nothing is cut short silently. A null buffer or a negative capacity
    // fails and leaves the size as it was.
    const struct {
        int32_t capacity;
        bool nullBuffer;
        int32_t code;
        int32_t sizeAfter;
    } cases[] = {
        {10, false, 0, 10},
        {16, false, 0, 10},
        {4, false, static_cast<int32_t>(0x84140103), 4},
        {10, true, VSM_E_NULL_POINTER, 10},
        {-1, false, VSM_E_ARGUMENT, -1},
    };
    for (const auto& row : cases) {
        // Cleared for each row, so bytes copied by an earlier row cannot satisfy the comparison.
        std::memset(buffer, 0, sizeof buffer);
        size = row.capacity;
        const Thrown thrown =
            Catch([&] { handle->GetData(row.nullBuffer ? nullptr : buffer, size); });
        EXPECT_EQ(thrown.code, row.code) << row.capacity;
        EXPECT_EQ(size, row.sizeAfter) << row.capacity;
        if (row.code == 0) {
            EXPECT_EQ(std::memcmp(buffer, bytes, 10), 0);
        }
    }
    // The refused size leaves the stored data alone, as the unchanged size of 10 shows.
    EXPECT_EQ(Catch([&] { handle->SetData(bytes, -1); }).code, VSM_E_ARGUMENT);
    EXPECT_EQ(handle->GetDataSize(), 10);

    // Every SetData is a change, even of equal bytes.
    custom->SetModified(false);
    handle->SetData(bytes, 10);
    EXPECT_TRUE(handle->IsModified(false));
    handle->SetDataType(CVesmarId(1, 2, 3, 4));
    EXPECT_EQ(handle->GetDataType(), CVesmarId(1, 2, 3, 4));
    EXPECT_EQ(handle->GetClassId(), CLSID_VESMAR_CUSTOM);
}

TEST_F(HandleBaseTest, LocalUserDataIsSharedByHandlesAndForgottenOnRemove) {
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    // Both handles refer to one object. The value is kept by object id and not in a handle, so it
    // is shared between them and survives the destruction of the handle that set it.
    auto first = HandleOf<CVsmClip>(clip);
    auto second = HandleOf<CVsmClip>(clip);
    EXPECT_EQ(first->GetLocalUserData(), 0);
    first->SetLocalUserData(7);
    EXPECT_EQ(second->GetLocalUserData(), 7);
    first.reset();
    EXPECT_EQ(second->GetLocalUserData(), 7);
    EXPECT_EQ(CVsmObject::GetLocalUserData(second->GetObjectId()), 7);
    // Dropping the entry makes the value read 0, the same as one never set; the two cases cannot
    // be told apart.
    CVsmObject::RemoveLocalUserDataEntry(second->GetObjectId());
    EXPECT_EQ(second->GetLocalUserData(), 0);

    // The static form needs only the id, and a handle on that object sees the value as if it had
    // been set through it.
    CVsmObject::SetLocalUserData(second->GetObjectId(), 9);
    EXPECT_EQ(second->GetLocalUserData(), 9);
    second->Remove();
    EXPECT_EQ(second->GetLocalUserData(), 0) << "removed, posted: marked deleted";
    // The static getter answers 0 for an id without an entry, where an unbound handle would throw.
    EXPECT_EQ(CVsmObject::GetLocalUserData(CVesmarId(0, 0, 0, 0)), 0);
}

TEST_F(HandleBaseTest, OwnersComeFromTheObjectOrFromTheOwnershipTable) {
    CVqsObject* mine = Make(INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* theirs = Make(INTERNAL_CLSID_VESMAR_CLIP);
    OwnedByOther(theirs);
    auto mineHandle = HandleOf<CVsmClip>(mine);
    auto theirsHandle = HandleOf<CVsmClip>(theirs);
    EXPECT_TRUE(mineHandle->IsMine());
    EXPECT_FALSE(theirsHandle->IsMine());
    // A user's number sits in the last word of the id, so user 9 reads as (0,0,0,9).
    EXPECT_EQ(theirsHandle->GetOwnerId(), CVesmarId(0, 0, 0, kOtherUser));
    EXPECT_EQ(Catch([&] { theirsHandle->SetLength(3); }).code, VSM_E_REMOTE_OWNER);

    // With the ownership table nobody holds either posted object; a new one
    // is the local user's whatever its owner property says.
    CNullNotifications4 notifications4;
    // Registering this interface is what switches ownership from the owner property to the table.
    // The same two handles now answer differently without any change to their objects.
    m_services->SetNotifications4(&notifications4);
    EXPECT_EQ(theirsHandle->GetOwnerId(), CVesmarId(0, 0, 0, 0));
    EXPECT_FALSE(mineHandle->IsMine());
    CVsmAllocHolder name(theirsHandle->GetOwnerNameCopy());
    // With no owner the name is an empty string, not null, unlike an unset object name.
    EXPECT_STREQ(static_cast<const char*>(name.Get()), "");
    theirs->MarkNew();
    EXPECT_TRUE(theirsHandle->IsMine());
    EXPECT_EQ(theirsHandle->GetOwnerId(), CVesmarId(0, 0, 0, kLocalUser));
    CVsmAllocHolder local(theirsHandle->GetOwnerNameCopy());
    EXPECT_STREQ(static_cast<const char*>(local.Get()), "alice");
    // The notifications object lives on this test's stack and the facade keeps a pointer to it, so
    // it must be withdrawn before the test returns and TearDown destroys the facade.
    m_services->SetNotifications4(nullptr);
}

TEST_F(HandleBaseTest, CustomObjectReferencesGoThroughIdsOrHandles) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto projectHandle = HandleOf<CVsmProject>(project);
    auto custom = HandleAs<CVsmCustomObject>(project, CLSID_VESMAR_CUSTOM);
    // CreateCustomObject returns an id, and the handle is moved from the project to that object.
    // The project becomes its parent, as the last check confirms.
    custom->SetObjectId(projectHandle->CreateCustomObject());
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    auto clipHandle = HandleOf<CVsmClip>(clip);
    clipHandle->AddCustomObjectRef(custom.get());
    EXPECT_EQ(clipHandle->GetNumberOfCustomObjectRefs(), 1);
    EXPECT_EQ(clipHandle->GetFirstCustomObjectRefId(), custom->GetObjectId());
    // First and Next step through the references, and a zero id marks the end; with one reference
    // the first Next already reaches it.
    EXPECT_EQ(clipHandle->GetNextCustomObjectRefId(), CVesmarId(0, 0, 0, 0));
    clipHandle->RemoveCustomObjectRef(custom->GetObjectId());
    EXPECT_EQ(clipHandle->GetNumberOfCustomObjectRefs(), 0);
    EXPECT_EQ(Catch([&] {
                  // The cast picks the overload that takes a handle, since a bare null would not
                  // say which one is meant.
                  clipHandle->AddCustomObjectRef(static_cast<IVsmCustomObject*>(nullptr));
              }).code,
              VSM_E_NULL_POINTER);
    EXPECT_EQ(projectHandle->GetParentId(), CVesmarId(0, 0, 0, 0));
    EXPECT_EQ(CId(custom->GetParentId()), project->GetObjectId());
}

TEST_F(HandleBaseTest, FactoriesMakeTheHandleOfEachKindButNoneForRenderings) {
    // A kind without a handle gives null and no exception, for the known rendering class and for
    // an unknown id alike, so callers must check the result.
    EXPECT_EQ(CreateVsmObject(INTERNAL_CLSID_VESMAR_RENDERING), nullptr);
    EXPECT_EQ(CreateVsmObject(CId(1, 2, 3, 4)), nullptr);
    for (const CId* kind :
         {&INTERNAL_CLSID_VESMAR_PROJECT, &INTERNAL_CLSID_VESMAR_ARRANGEMENT,
          &INTERNAL_CLSID_VESMAR_TRACK, &INTERNAL_CLSID_VESMAR_CLIP_EVENT,
          &INTERNAL_CLSID_VESMAR_CLIP, &INTERNAL_CLSID_VESMAR_ASSET, &INTERNAL_CLSID_VESMAR_FADE,
          &INTERNAL_CLSID_VESMAR_CROSS_FADE, &INTERNAL_CLSID_VESMAR_CUSTOM}) {
        // Each kind is made twice, the first handle being destroyed before the second is made, so
        // a factory that worked only once would be caught.
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<CVsmObject> handle(CreateVsmObject(*kind));
            ASSERT_NE(handle, nullptr);
            // The handle is bound to no object here; the class id comes from the handle alone.
            EXPECT_EQ(CId(handle->GetClassId()), *kind);
        }
    }
    std::unique_ptr<CVsmObject> track(CreateVsmObject(INTERNAL_CLSID_VESMAR_TRACK));
    EXPECT_NE(dynamic_cast<CVsmTrack*>(track.get()), nullptr);
}
