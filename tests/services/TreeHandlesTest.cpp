// Project, arrangement, track and clip-event handles over a real tree: class
// checks, creates, shared walks, counts, edit rates read through containers,
// references that outlive their objects, and ForceRefresh.
#include "tests/services/HandleFixture.h"

#include "foundation/DataKinds.h"
#include "foundation/InterfaceIds.h"
#include "foundation/InternalClassIds.h"
#include "objectmodel/ServicesErrorId.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VsmArrangement.h"
#include "objectmodel/VsmClip.h"
#include "objectmodel/VsmClipEvent.h"
#include "objectmodel/VsmFade.h"
#include "objectmodel/VsmProject.h"
#include "objectmodel/VsmTrack.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

using namespace vsm::test;

namespace {

// Handles return this at the end of a walk. The edit-rate table below also uses it as the data
// kind of a track that has none, and takes its address.
const CVesmarId kNull(0, 0, 0, 0);

// A whole-number rate, with units 0 unless the test names others.
CVsmEditRate Rate(int32_t n, int32_t units = 0) {
    return CVsmEditRate(n, CVsmEditRate::EditRateUnitsType(units));
}

// A marker in place of a number, telling the reader to ask the container. Tests pass units of 3
// and 5 with it to show that the marker is recognised whatever its units are.
CVsmEditRate SameAsContainer(int32_t units = 0) {
    return CVsmEditRate(CVsmEditRate::SameAsContainerEditRate(),
                        CVsmEditRate::EditRateUnitsType(units));
}

// Each test starts with an empty project, held both as the raw object and through a handle.
class TreeHandlesTest : public HandleTest {
protected:
    void SetUp() override {
        HandleTest::SetUp();
        m_projectObject = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
        m_project = HandleOf<CVsmProject>(m_projectObject);
    }
    // The caller picks the handle class and the class id, and nothing here compares them with the
    // object's own class. The class-check test uses this to open an arrangement as a project. The
    // returned pointer owns the handle only.
    template <class T> std::unique_ptr<T> Open(const CVesmarId& id, const CId& classId) {
        CVqsObject* object = m_services->FindObject(CId(id));
        EXPECT_NE(object, nullptr);
        return HandleAs<T>(object, classId);
    }

    // Kept beside the handle so that tests can put a second handle, or one of the wrong class,
    // over the same project.
    CVqsProject* m_projectObject = nullptr;
    std::unique_ptr<CVsmProject> m_project;
};

} // namespace

TEST_F(TreeHandlesTest, ANewProjectHasNothingToWalk) {
    // An empty walk gives the null id from its very first step and does not throw.
    EXPECT_EQ(m_project->GetFirstAssetId(), kNull);
    EXPECT_EQ(m_project->GetFirstClipId(), kNull);
    EXPECT_EQ(m_project->GetFirstArrangementId(), kNull);
    EXPECT_EQ(m_project->GetFirstCustomObjectId(), kNull);
    EXPECT_EQ(m_project->GetNumberOfAssets() + m_project->GetNumberOfClips() +
                  m_project->GetNumberOfArrangements() + m_project->GetNumberOfCustomObjects(),
              0);
    // An unset folder reads as an empty string, not as a null pointer.
    EXPECT_STREQ(m_project->GetProjectFolder().GetPath(), "");
}

TEST_F(TreeHandlesTest, ThreeClipsAreWalkedTheSameWayTwiceAndAWalkIsSharedByHandles) {
    const std::vector<CVesmarId> made = {m_project->CreateClip(), m_project->CreateClip(),
                                         m_project->CreateClip()};
    EXPECT_NE(made[0], made[1]);
    EXPECT_EQ(m_project->GetNumberOfClips(), 3);
    // The second round shows that asking for the first id restarts a walk that has run to its end.
    for (int round = 0; round < 2; ++round) {
        std::vector<CVesmarId> walked = {m_project->GetFirstClipId()};
        // The null id ends the loop, because through a handle the end of a walk is a return value
        // and not an exception.
        for (CVesmarId id = m_project->GetNextClipId(); !!id; id = m_project->GetNextClipId())
            walked.push_back(id);
        EXPECT_EQ(walked, made);
        // Another step past the end stays at the end; the walk does not wrap round to the first
        // clip.
        EXPECT_EQ(m_project->GetNextClipId(), kNull);
    }
    // A second handle continues the first one's walk; other classes' walks
    // are their own.
    auto second = HandleOf<CVsmProject>(m_projectObject);
    // An asset is created and its walk started while the clip walk is under way. If the classes
    // shared one position, the clip ids below would come out wrong.
    const CVesmarId asset = m_project->CreateAsset();
    EXPECT_EQ(m_project->GetFirstClipId(), made[0]);
    EXPECT_EQ(second->GetFirstAssetId(), asset);
    // The position belongs to the project object, not to the handle: the first handle took
    // made[0], this one gets made[1], and the first then gets made[2]. The asset walk, begun by
    // the second handle, is likewise ended by the first.
    EXPECT_EQ(second->GetNextClipId(), made[1]);
    EXPECT_EQ(m_project->GetNextAssetId(), kNull);
    EXPECT_EQ(m_project->GetNextClipId(), made[2]);
}

TEST_F(TreeHandlesTest, DeletedChildrenAreCountedButNotWalked) {
    auto arrangement =
        Open<CVsmArrangement>(m_project->CreateArrangement(), CLSID_VESMAR_ARRANGEMENT);
    const CVesmarId kept = arrangement->CreateTrack();
    auto removed = Open<CVsmTrack>(arrangement->CreateTrack(), CLSID_VESMAR_TRACK);
    // Posted once: removing it only marks it deleted.
    m_services->FindObject(CId(removed->GetObjectId()))->CleanUpAfterBroadcast();
    // The clean-up above makes the track count as posted, so it stays attached after this. A track
    // that was never posted would be destroyed at once and the count below would be 1.
    removed->Remove();
    // Two counted, one walked: a count is no bound for a loop over ids.
    EXPECT_EQ(arrangement->GetNumberOfTracks(), 2);
    EXPECT_EQ(arrangement->GetFirstTrackId(), kept);
    EXPECT_EQ(arrangement->GetNextTrackId(), kNull);
}

TEST_F(TreeHandlesTest, CreateTrackAsksNoEditRightAndMarksNothing) {
    auto arrangement =
        Open<CVsmArrangement>(m_project->CreateArrangement(), CLSID_VESMAR_ARRANGEMENT);
    CVqsObject* object = m_services->FindObject(CId(arrangement->GetObjectId()));
    // Creation leaves an object marked as modified. Clearing that first means the later check can
    // only see a mark made by CreateTrack.
    object->CleanUpAfterBroadcast();
    // With another user as owner, a call that needs edit rights would fail. CreateTrack still
    // succeeds on this arrangement, unlike CreateClipEvent on a track in the next test.
    OwnedByOther(object);
    const CVesmarId track = arrangement->CreateTrack();
    EXPECT_NE(track, kNull);
    EXPECT_FALSE(arrangement->IsModified(false));
    EXPECT_EQ(CId(Open<CVsmTrack>(track, CLSID_VESMAR_TRACK)->GetParentId()),
              object->GetObjectId());
    // A repeated call makes a further track under a new id; it does not return the one already
    // made.
    EXPECT_NE(arrangement->CreateTrack(), track);
}

TEST_F(TreeHandlesTest, TrackChildrenNeedEditRightsAndTheirWalksInterleave) {
    auto arrangement =
        Open<CVsmArrangement>(m_project->CreateArrangement(), CLSID_VESMAR_ARRANGEMENT);
    auto track = Open<CVsmTrack>(arrangement->CreateTrack(), CLSID_VESMAR_TRACK);
    // This is the same track seen through its second interface, so what is made or walked through
    // one pointer shows through the other.
    auto* track2 = static_cast<IVsmTrack2*>(track->QueryVsmInterface(IID_VESMAR_TRACK2));
    const CVesmarId event1 = track->CreateClipEvent();
    const CVesmarId event2 = track->CreateClipEvent();
    // One cross-fade is made through each interface, and the walk below must return both in the
    // order they were made.
    const CVesmarId cross1 = track2->CreateCrossFade();
    const CVesmarId cross2 = track->CreateCrossFade();
    // The steps alternate between the classes: event1, cross1, event2, cross2, then null for each.
    // A shared position would lose its place at the first change of class.
    EXPECT_EQ(track->GetFirstEventId(), event1);
    EXPECT_EQ(track2->GetFirstCrossFadeId(), cross1);
    EXPECT_EQ(track->GetNextEventId(), event2);
    EXPECT_EQ(track2->GetNextCrossFadeId(), cross2);
    EXPECT_EQ(track->GetNextEventId(), kNull);
    EXPECT_EQ(track2->GetNextCrossFadeId(), kNull);
    EXPECT_EQ(track2->GetNumberOfCrossFades(), track->GetNumberOfCrossFades());

    CVqsObject* object = m_services->FindObject(CId(track->GetObjectId()));
    object->CleanUpAfterBroadcast();
    OwnedByOther(object);
    // Another user owns the track now, so a new event is refused, and the count below stays at 2.
    EXPECT_EQ(Catch([&] { track->CreateClipEvent(); }).code, VSM_E_REMOTE_OWNER);
    EXPECT_EQ(track->GetNumberOfEvents(), 2);
    // Reading the count and the index needs no edit right, even on a track that belongs to someone
    // else.
    EXPECT_EQ(track->GetIndex(), 0);
}

TEST_F(TreeHandlesTest, ClipEventFadesGoThroughTheVersionInterface) {
    auto arrangement =
        Open<CVsmArrangement>(m_project->CreateArrangement(), CLSID_VESMAR_ARRANGEMENT);
    auto track = Open<CVsmTrack>(arrangement->CreateTrack(), CLSID_VESMAR_TRACK);
    auto clipEvent = Open<CVsmClipEvent>(track->CreateClipEvent(), CLSID_VESMAR_CLIP_EVENT);
    // A second view of the same clip event. One fade is created through each view, and the walk
    // moves between them to show that they share both the children and the position.
    auto* clipEvent2 =
        static_cast<IVsmClipEvent2*>(clipEvent->QueryVsmInterface(IID_VESMAR_CLIPEVENT2));
    EXPECT_EQ(clipEvent2->GetFirstFadeId(), kNull);
    const CVesmarId first = clipEvent2->CreateFade();
    const CVesmarId second = clipEvent->CreateFade();
    EXPECT_EQ(clipEvent->GetFirstFadeId(), first);
    EXPECT_EQ(clipEvent2->GetNextFadeId(), second);
    EXPECT_EQ(clipEvent2->GetNextFadeId(), kNull);
    EXPECT_EQ(clipEvent2->GetNumberOfFades(), 2);
    auto fade = Open<CVsmFade>(first, CLSID_VESMAR_FADE);
    fade->SetFade(Fade{0.5f, 1.0f, 0.0f});
    // An out-of-range shape comes back just as it was set, so a caller cannot count on the handle
    // to reject one.
    fade->SetShape(FadeShape(-7));
    EXPECT_EQ(fade->GetShape(), FadeShape(-7));
    EXPECT_EQ(fade->GetFade(), (Fade{0.5f, 1.0f, 0.0f}));
    // Setting the levels and the shape leaves the duration at 0.
    EXPECT_EQ(fade->GetDuration(), 0);
}

TEST_F(TreeHandlesTest, OperationsOfOneClassRefuseAnObjectOfAnother) {
    const CVesmarId arrangementId = m_project->CreateArrangement();
    // Making the handle succeeds although the object is an arrangement. The mismatch shows only
    // when an operation needs something that only a project has.
    auto asProject = Open<CVsmProject>(arrangementId, CLSID_VESMAR_PROJECT);
    auto arrangement = Open<CVsmArrangement>(arrangementId, CLSID_VESMAR_ARRANGEMENT);
    arrangement->SetAudioEditRate(Rate(44100));
    // The edit rate makes no class check, so the arrangement's 44100 is read through the project
    // handle.
    EXPECT_EQ(asProject->GetAudioEditRate(), Rate(44100));
    // These calls need a real project. Each must fail as a fatal null-pointer error carrying the
    // id of the object actually held, which tells a maintainer which handle was wrong.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { asProject->CreateAsset(); }, [&] { asProject->GetFirstAssetId(); },
             [&] { asProject->GetProjectFolder(); }, [&] { asProject->ForceRefresh(); }}) {
        const Thrown thrown = Catch(call);
        EXPECT_EQ(thrown.code, VSM_E_NULL_POINTER);
        EXPECT_EQ(thrown.kind, "Fatal");
        EXPECT_EQ(CId(thrown.objectId), CId(arrangementId));
    }
    auto trackOnProject = HandleAs<CVsmTrack>(m_projectObject, CLSID_VESMAR_TRACK);
    // The index of something that is not a track reads as 0 without an error, while walking its
    // events on the next line is refused.
    EXPECT_EQ(trackOnProject->GetIndex(), 0);
    EXPECT_EQ(Catch([&] { trackOnProject->GetFirstEventId(); }).code, VSM_E_NULL_POINTER);
    auto clipEventOnProject = HandleAs<CVsmClipEvent>(m_projectObject, CLSID_VESMAR_CLIP_EVENT);
    EXPECT_EQ(Catch([&] { clipEventOnProject->CreateFade(); }).code, VSM_E_NULL_POINTER);
    EXPECT_EQ(
        Catch([&] {
            HandleAs<CVsmArrangement>(m_projectObject, CLSID_VESMAR_ARRANGEMENT)->CreateTrack();
        }).code,
        VSM_E_NULL_POINTER);
}

TEST_F(TreeHandlesTest, EditRatesStoredAsSameAsContainerReadTheContainers) {
    // The four container rates all differ, so a result tells both which container was asked and
    // which of its two rates was used: 48000 and 960 on the project, 44100 and 480 on the
    // arrangement.
    m_project->SetAudioEditRate(Rate(48000));
    m_project->SetMidiEditRate(Rate(960));
    auto arrangement =
        Open<CVsmArrangement>(m_project->CreateArrangement(), CLSID_VESMAR_ARRANGEMENT);
    arrangement->SetAudioEditRate(Rate(44100));
    arrangement->SetMidiEditRate(Rate(480));
    auto track = Open<CVsmTrack>(arrangement->CreateTrack(), CLSID_VESMAR_TRACK);
    // The track stores units 3 with the marker but reads back units 0 below, so the whole rate
    // comes from the container, units included.
    track->SetEditRate(SameAsContainer(3));

    // The track's data kind picks the rate: MIDI and MIDI drums take the arrangement's 480, while
    // audio and a track without a kind take 44100.
    const struct {
        const CVesmarId* kind;
        int32_t expected;
    } cases[] = {
        {&DATAKIND_VESMAR_MIDI, 480},
        {&DATAKIND_VESMAR_MIDI_DRUM, 480},
        {&DATAKIND_VESMAR_AUDIO, 44100},
        {&kNull, 44100},
    };
    for (const auto& row : cases) {
        // Only the kind changes between rows. The stored marker is looked up afresh on each read,
        // so no earlier result is kept.
        track->SetDataKind(*row.kind);
        EXPECT_EQ(track->GetEditRate(), Rate(row.expected)) << row.kind->ToString();
    }

    // An arrangement over its project, both same-as-container: the project's
    // rule fails, and the arrangement reads the default without throwing.
    arrangement->SetMidiEditRate(SameAsContainer());
    EXPECT_EQ(arrangement->GetMidiEditRate(), Rate(960));
    // With the project's MIDI rate a marker too, nothing above can supply a number. The
    // arrangement turns that failure into a default rate, but a direct read of the project below
    // throws.
    m_project->SetMidiEditRate(SameAsContainer());
    EXPECT_EQ(arrangement->GetMidiEditRate(), CVsmEditRate());
    const Thrown projectRead = Catch([&] { m_project->GetMidiEditRate(); });
    EXPECT_EQ(projectRead.code, VSM_E_USAGE);
    EXPECT_EQ(projectRead.kind, "Logic");

    auto clip = Open<CVsmClip>(m_project->CreateClip(), CLSID_VESMAR_CLIP);
    clip->SetEditRate(SameAsContainer(5));
    // A clip does not ask its project, even though the project still has an audio rate of 48000;
    // the marker is simply a usage error here.
    EXPECT_EQ(Catch([&] { clip->GetEditRate(); }).code, VSM_E_USAGE);
    // A negative fraction that is not the marker is returned as stored, without a range check.
    clip->SetEditRate(CVsmEditRate(CRationalNumber{-1, 2}, CVsmEditRate::EditRateUnitsType(0)));
    EXPECT_EQ(clip->GetEditRate(),
              CVsmEditRate(CRationalNumber{-1, 2}, CVsmEditRate::EditRateUnitsType(0)));

    // A track without an arrangement, an arrangement without a project.
    CVqsObject* loose = Make(INTERNAL_CLSID_VESMAR_TRACK);
    auto looseTrack = HandleOf<CVsmTrack>(loose);
    looseTrack->SetEditRate(SameAsContainer());
    // With no arrangement above it the track cannot find a rate, so it throws and names itself as
    // the object at fault.
    const Thrown orphan = Catch([&] { looseTrack->GetEditRate(); });
    EXPECT_EQ(orphan.code, VSM_E_PARENT_NOT_FOUND);
    EXPECT_EQ(orphan.kind, "Fatal");
    EXPECT_EQ(CId(orphan.objectId), loose->GetObjectId());
    auto looseArrangement = HandleOf<CVsmArrangement>(Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT));
    looseArrangement->SetMidiEditRate(SameAsContainer());
    // A missing project throws, whereas a project that could not supply a rate gave the default
    // above. Callers have to expect both outcomes.
    const Thrown noProject = Catch([&] { looseArrangement->GetMidiEditRate(); });
    EXPECT_EQ(noProject.code, VSM_E_PARENT_NOT_FOUND);
    EXPECT_EQ(noProject.kind, "Fatal");
    // The context names the method the caller used, not a helper further down.
    EXPECT_EQ(noProject.context, "CVsmArrangement::GetMidiEditRate");
}

TEST_F(TreeHandlesTest, ADanglingReferenceStaysNullAfterItsIdIsRegisteredAgain) {
    auto clip = Open<CVsmClip>(m_project->CreateClip(), CLSID_VESMAR_CLIP);
    CVqsObject* asset = m_services->FindObject(CId(m_project->CreateAsset()));
    const CId assetId = asset->GetObjectId();
    clip->SetAssetRefId(assetId);
    EXPECT_EQ(CId(clip->GetAssetRefId()), assetId);
    // Marks the asset as posted, so that Remove only flags it as deleted. The reference must read
    // as null even so.
    asset->CleanUpAfterBroadcast();
    asset->Remove();
    EXPECT_EQ(clip->GetAssetRefId(), kNull);
    // Another object under the old id: the reference was reset for good.
    CVqsObject* again = Make(INTERNAL_CLSID_VESMAR_ASSET);
    // The order matters: the object leaves the registry under its present id, then takes the old
    // asset's id, then registers again. Changing the id first would leave its entry under an id it
    // no longer has.
    m_services->UnregisterObject(again->GetObjectId(), again);
    // The qualified call goes straight to the base class and passes by any override of the setter.
    again->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, assetId);
    m_services->RegisterObject(again);
    EXPECT_EQ(clip->GetAssetRefId(), kNull);
}

TEST_F(TreeHandlesTest, ForceRefreshMarksExactlyTheLocalUsersObjectsAtAnyDepth) {
    auto arrangement =
        Open<CVsmArrangement>(m_project->CreateArrangement(), CLSID_VESMAR_ARRANGEMENT);
    auto track = Open<CVsmTrack>(arrangement->CreateTrack(), CLSID_VESMAR_TRACK);
    // Two events under one track, one for each owner, so that the same depth holds an object to be
    // marked and one to be left alone.
    const CVesmarId mineDeep = track->CreateClipEvent();
    const CVesmarId theirsDeep = track->CreateClipEvent();
    // The indexes used below follow this order: project, arrangement, track, own event, foreign
    // event.
    std::vector<CVqsObject*> all = {m_projectObject};
    for (const CVesmarId& id :
         {arrangement->GetObjectId(), track->GetObjectId(), mineDeep, theirsDeep})
        all.push_back(m_services->FindObject(CId(id)));
    // Removes the marks left by creation; otherwise the foreign objects would look refreshed.
    for (CVqsObject* object : all)
        object->CleanUpAfterBroadcast();
    OwnedByOther(all[2]);
    OwnedByOther(all[4]);
    m_project->ForceRefresh();
    // The own event at 3 is marked although its track at 2 is not, so the refresh passes through a
    // foreign object to reach what lies beneath it.
    const bool expected[] = {true, true, false, true, false};
    for (size_t i = 0; i < all.size(); ++i) {
        bool modified = false;
        all[i]->IsModified(&modified, false);
        EXPECT_EQ(modified, expected[i]) << i;
    }
}

TEST_F(TreeHandlesTest, WithNobodyLoggedOnCreatesSettersAndForceRefreshFailAsTheServicesDo) {
    auto arrangement =
        Open<CVsmArrangement>(m_project->CreateArrangement(), CLSID_VESMAR_ARRANGEMENT);
    auto track = Open<CVsmTrack>(arrangement->CreateTrack(), CLSID_VESMAR_TRACK);
    // Logged off only now, because creating the arrangement and track above needs a user.
    m_services->SetLoggedOn(false);
    // A mix of creates, a refresh and setters on two kinds of object, all of which must fail in
    // the same way.
    const std::function<void()> calls[] = {
        [&] { m_project->CreateClip(); },   [&] { m_project->CreateAsset(); },
        [&] { m_project->ForceRefresh(); }, [&] { m_project->SetAudioEditRate(Rate(44100)); },
        [&] { track->CreateClipEvent(); },  [&] { track->SetIndex(3); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        const Thrown thrown = Catch(calls[i]);
        EXPECT_EQ(thrown.code, VSM_E_NOT_LOGGED_IN) << i;
        EXPECT_EQ(thrown.kind, "Logic") << i;
        // The error carries the services' own id, since the refusal concerns the login and not the
        // object that was called.
        EXPECT_EQ(thrown.objectId, SERVICES_ERROR_ID) << i;
    }
    // Refused before anything was made or stored.
    EXPECT_EQ(m_project->GetNumberOfClips(), 0);
    EXPECT_EQ(m_project->GetNumberOfAssets(), 0);
    EXPECT_EQ(track->GetNumberOfEvents(), 0);
    // Still 0, so the refused SetIndex(3) stored nothing.
    EXPECT_EQ(track->GetIndex(), 0);
}

TEST_F(TreeHandlesTest, AWalkStaysValidWhenNewChildrenAreDestroyedUnderIt) {
    // Handles and ids are kept by position, so a clip can be removed through clips[i] while the
    // walk is checked against ids[i].
    std::vector<std::unique_ptr<CVsmClip>> clips;
    std::vector<CVesmarId> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(m_project->CreateClip());
        clips.push_back(Open<CVsmClip>(ids.back(), CLSID_VESMAR_CLIP));
    }
    EXPECT_EQ(m_project->GetFirstClipId(), ids[0]);
    // Never posted: removing destroys at once, both behind and at the walk's
    // position, and the walk goes on with the children left.
    clips[1]->Remove();
    // This clip is the one the walk handed out last, so the walk must find a new position once it
    // is gone.
    clips[0]->Remove();
    // Destroyed clips leave the count, unlike clips that are only marked as deleted.
    EXPECT_EQ(m_project->GetNumberOfClips(), 2);
    std::vector<CVesmarId> rest;
    // Starts with the next step, not the first, since restarting would hide a lost position. After
    // ids[0] it must give ids[2] and ids[3].
    for (CVesmarId id = m_project->GetNextClipId(); !!id; id = m_project->GetNextClipId())
        rest.push_back(id);
    EXPECT_EQ(rest, (std::vector<CVesmarId>{ids[2], ids[3]}));
    // The walk had already run out when the last clip goes, and it must stay at its end. A restart
    // then finds ids[2] alone.
    clips[3]->Remove();
    EXPECT_EQ(m_project->GetNextClipId(), kNull);
    EXPECT_EQ(m_project->GetFirstClipId(), ids[2]);
    EXPECT_EQ(m_project->GetNextClipId(), kNull);
}
