// The object tree: creating children, counting them, walking them by id while
// children are destroyed, and the factories behind creation by class id.
#include "tests/services/FacadeFixture.h"

#include "foundation/InternalClassIds.h"
#include "foundation/PropertyClassIds.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClipEvent.h"
#include "objectmodel/VqsCrossFade.h"
#include "objectmodel/VqsFade.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vsm::test;

namespace {

using Step = std::function<int32_t(CId*)>;

// Every id a walk hands out after its first step, which is already taken.
std::vector<CId> RestOfWalk(const Step& next, CId first) {
    std::vector<CId> ids;
    // The id is stored before the step, because the step overwrites it. A null first id gives an
    // empty list.
    for (CId id = first; !!id;) {
        ids.push_back(id);
        // The loop ends on the null id and not on the status, so this check makes the two agree: a
        // walk that reports its end must also have cleared the id.
        if (next(&id) == VSM_S_END_OF_LIST) {
            EXPECT_EQ(id, CId::NoId());
        }
    }
    return ids;
}

// The id starts as null, so a first step that fails without writing anything yields an empty walk
// and not a random id.
std::vector<CId> Walk(const Step& first, const Step& next) {
    CId id(0, 0, 0, 0);
    first(&id);
    return RestOfWalk(next, id);
}

// Asks each object for its id, so it must run while they are all alive. The order is that of the
// given list, which here is the order of creation.
std::vector<CId> IdsOf(const std::vector<CVqsObject*>& objects) {
    std::vector<CId> ids;
    for (CVqsObject* object : objects)
        ids.push_back(object->GetObjectId());
    return ids;
}

// Adds nothing to the fixture; it gives these tests their suite name.
class TreeTest : public FacadeTest {};

} // namespace

TEST_F(TreeTest, ANewChildIsNewAndModifiedWhileItsParentIsNot) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    CVqsAsset* asset = nullptr;
    ASSERT_EQ(project->CreateAsset(&asset), VSM_OK);
    EXPECT_EQ(asset->GetParent(), project);
    // A child made by its parent is new and modified, unlike one made by class id alone, which the
    // factory test at the end finds neither new nor modified.
    EXPECT_EQ(asset->GetNewState(), CVqsObject::kNew);
    EXPECT_EQ(asset->GetModifiedState(), CVqsObject::kModified);
    // Attaching a child is not a change to the parent's own data, so the parent stays unmodified.
    EXPECT_EQ(project->GetModifiedState(), CVqsObject::kNotModified);
    // A null output pointer is refused with an error code.
    EXPECT_EQ(project->CreateAsset(nullptr), VSM_E_NULL_POINTER);
}

TEST_F(TreeTest, CountsIncludeDeletedChildrenWhileWalksPassOverThem) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    CVqsObject* kept = MakeUnder(project, INTERNAL_CLSID_VESMAR_ASSET);
    // The child removed here remains attached and is only marked as deleted, which is why it still
    // counts.
    MakeUnder(project, INTERNAL_CLSID_VESMAR_ASSET)->Remove();
    int32_t count = 0;
    EXPECT_EQ(project->GetNumberOfAssets(&count), VSM_OK);
    // One live asset and one deleted. The walk below returns only the live one.
    EXPECT_EQ(count, 2);
    CId id(0, 0, 0, 0);
    EXPECT_EQ(project->GetFirstAssetId(&id), VSM_OK);
    EXPECT_EQ(id, kept->GetObjectId());
    // At this level the end of a walk is a status of its own, and the id is cleared along with it.
    EXPECT_EQ(project->GetNextAssetId(&id), VSM_S_END_OF_LIST);
    EXPECT_EQ(id, CId::NoId());

    auto* arrangement = MakeUnder<CVqsArrangement>(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    MakeUnder(arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    MakeUnder(arrangement, INTERNAL_CLSID_VESMAR_TRACK)->Remove();
    EXPECT_EQ(arrangement->GetNumberOfTracks(&count), VSM_OK);
    EXPECT_EQ(count, 2);
    // The same rule one level down, through the arrangement: two tracks counted, one walked.
    EXPECT_EQ(Walk([&](CId* out) { return arrangement->GetFirstTrackId(out); },
                   [&](CId* out) { return arrangement->GetNextTrackId(out); })
                  .size(),
              1u);
}

TEST_F(TreeTest, EventAndCrossFadeWalksAreIndependent) {
    auto* track = Make<CVqsTrack>(INTERNAL_CLSID_VESMAR_TRACK);
    const std::vector<CVqsObject*> events = {MakeUnder(track, INTERNAL_CLSID_VESMAR_CLIP_EVENT),
                                             MakeUnder(track, INTERNAL_CLSID_VESMAR_CLIP_EVENT),
                                             MakeUnder(track, INTERNAL_CLSID_VESMAR_CLIP_EVENT)};
    const std::vector<CVqsObject*> fades = {MakeUnder(track, INTERNAL_CLSID_VESMAR_CROSS_FADE),
                                            MakeUnder(track, INTERNAL_CLSID_VESMAR_CROSS_FADE)};
    std::vector<CId> eventIds, fadeIds;
    CId id(0, 0, 0, 0);
    // The calls alternate by hand between three events and two cross-fades. Each step overwrites
    // the same id variable, so every id wanted is stored before the next call.
    track->GetFirstEventId(&id);
    eventIds.push_back(id);
    track->GetFirstCrossFadeId(&id);
    fadeIds.push_back(id);
    track->GetNextEventId(&id);
    eventIds.push_back(id);
    track->GetNextCrossFadeId(&id);
    fadeIds.push_back(id);
    // The cross-fade walk ends while an event is still to come. Its end must not disturb the event
    // walk, which gives its third id right after.
    EXPECT_EQ(track->GetNextCrossFadeId(&id), VSM_S_END_OF_LIST);
    track->GetNextEventId(&id);
    eventIds.push_back(id);
    EXPECT_EQ(track->GetNextEventId(&id), VSM_S_END_OF_LIST);
    EXPECT_EQ(eventIds, IdsOf(events));
    EXPECT_EQ(fadeIds, IdsOf(fades));
    int32_t count = 0;
    track->GetNumberOfEvents(&count);
    EXPECT_EQ(count, 3);
    track->GetNumberOfCrossFades(&count);
    EXPECT_EQ(count, 2);
}

TEST_F(TreeTest, DestroyingAChildDuringAWalkLosesNoLiveChild) {
    // One parent kind per walk: a class walk beside children of other classes,
    // and walks over every child.
    struct Kind {
        // One row describes a walk: the parent to build, the class to walk, a class to mix in, and
        // the two steps. The steps take the base pointer so that one loop can drive parents of
        // different types.
        const char* name;
        CId parentClass;
        CId childClass;
        CId otherClass; // another class under the same parent, or null
        std::function<int32_t(CVqsObject*, CId*)> first, next;
    };
    const Kind kinds[] = {
        {"clip events", INTERNAL_CLSID_VESMAR_TRACK, INTERNAL_CLSID_VESMAR_CLIP_EVENT,
         INTERNAL_CLSID_VESMAR_CROSS_FADE,
         [](CVqsObject* p, CId* out) { return static_cast<CVqsTrack*>(p)->GetFirstEventId(out); },
         [](CVqsObject* p, CId* out) { return static_cast<CVqsTrack*>(p)->GetNextEventId(out); }},
        {"cross-fades", INTERNAL_CLSID_VESMAR_TRACK, INTERNAL_CLSID_VESMAR_CROSS_FADE,
         INTERNAL_CLSID_VESMAR_CLIP_EVENT,
         [](CVqsObject* p, CId* out) {
             return static_cast<CVqsTrack*>(p)->GetFirstCrossFadeId(out);
         },
         [](CVqsObject* p, CId* out) {
             return static_cast<CVqsTrack*>(p)->GetNextCrossFadeId(out);
         }},
        {"assets", INTERNAL_CLSID_VESMAR_PROJECT, INTERNAL_CLSID_VESMAR_ASSET,
         INTERNAL_CLSID_VESMAR_CUSTOM,
         [](CVqsObject* p, CId* out) { return static_cast<CVqsProject*>(p)->GetFirstAssetId(out); },
         [](CVqsObject* p, CId* out) { return static_cast<CVqsProject*>(p)->GetNextAssetId(out); }},
        {"arrangements", INTERNAL_CLSID_VESMAR_PROJECT, INTERNAL_CLSID_VESMAR_ARRANGEMENT,
         INTERNAL_CLSID_VESMAR_CLIP,
         [](CVqsObject* p, CId* out) {
             return static_cast<CVqsProject*>(p)->GetFirstArrangementId(out);
         },
         [](CVqsObject* p, CId* out) {
             return static_cast<CVqsProject*>(p)->GetNextArrangementId(out);
         }},
        {"tracks", INTERNAL_CLSID_VESMAR_ARRANGEMENT, INTERNAL_CLSID_VESMAR_TRACK, CId::NoId(),
         [](CVqsObject* p, CId* out) {
             return static_cast<CVqsArrangement*>(p)->GetFirstTrackId(out);
         },
         [](CVqsObject* p, CId* out) {
             return static_cast<CVqsArrangement*>(p)->GetNextTrackId(out);
         }},
        {"fades", INTERNAL_CLSID_VESMAR_CLIP_EVENT, INTERNAL_CLSID_VESMAR_FADE, CId::NoId(),
         [](CVqsObject* p, CId* out) {
             return static_cast<CVqsClipEvent*>(p)->GetFirstFadeId(out);
         },
         [](CVqsObject* p, CId* out) {
             return static_cast<CVqsClipEvent*>(p)->GetNextFadeId(out);
         }},
    };
    // Four children give 16 pairs of position and victim, which covers a victim before, at and
    // after the walk's position, and at both ends of the list. With six kinds that makes 96 runs.
    constexpr size_t kChildren = 4;
    for (const Kind& kind : kinds) {
        // The walk has handed out child `at`; child `victim` is destroyed then.
        for (size_t at = 0; at < kChildren; ++at) {
            for (size_t victim = 0; victim < kChildren; ++victim) {
                // Built anew for each pair, because the previous run destroyed one child and moved
                // the walk.
                CVqsObject* parent = Make(kind.parentClass);
                // Children of another class are made both before and after the walked ones, so a
                // walk that fails to filter by class, at either end, returns an id that does not
                // belong.
                if (!!kind.otherClass)
                    MakeUnder(parent, kind.otherClass);
                std::vector<CVqsObject*> children;
                for (size_t i = 0; i < kChildren; ++i)
                    children.push_back(MakeUnder(parent, kind.childClass));
                if (!!kind.otherClass)
                    MakeUnder(parent, kind.otherClass);
                // Taken before the deletion, since a destroyed child can no longer be asked for
                // its id.
                const std::vector<CId> all = IdsOf(children);

                std::vector<CId> seen;
                CId id(0, 0, 0, 0);
                kind.first(parent, &id);
                // After this loop, seen holds the children before position at, and id holds the
                // child at that position, handed out but not yet stored. With at = 2, seen has
                // children 0 and 1, and id is child 2.
                for (size_t i = 0; i < at; ++i) {
                    seen.push_back(id);
                    kind.next(parent, &id);
                }
                // Destroys the child outright, where Remove might only mark it, so the parent has
                // to mend a walk that stands on it.
                delete children[victim];
                // The child handed out last was seen, destroyed or not.
                const std::vector<CId> rest =
                    RestOfWalk([&](CId* out) { return kind.next(parent, out); }, id);
                // The rest begins with the id held when the child was destroyed, so joining the
                // two lists repeats nothing and leaves no gap.
                seen.insert(seen.end(), rest.begin(), rest.end());

                std::vector<CId> expected = all;
                // Only a victim the walk had not reached is missing. With at = 1, victim 3 gives
                // children 0, 1 and 2; victim 1 gives all four, since its id had already been
                // handed out.
                if (victim > at)
                    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(victim));
                EXPECT_EQ(seen, expected) << kind.name << " at " << at << " victim " << victim;
                delete parent;
            }
        }
    }
}

TEST_F(TreeTest, DestroyingTheOnlyChildOfAClassEndsItsWalk) {
    auto* track = Make<CVqsTrack>(INTERNAL_CLSID_VESMAR_TRACK);
    CVqsObject* event = MakeUnder(track, INTERNAL_CLSID_VESMAR_CLIP_EVENT);
    // Keeps the track from being empty, so that a walk with no more events has something of
    // another class to return by mistake.
    MakeUnder(track, INTERNAL_CLSID_VESMAR_CROSS_FADE);
    CId id(0, 0, 0, 0);
    // The walk must really stand on the event before it is deleted; otherwise the test would prove
    // nothing.
    ASSERT_EQ(track->GetFirstEventId(&id), VSM_OK);
    delete event;
    // The end is reported and the id cleared; the cross-fade is not handed out in its place.
    EXPECT_EQ(track->GetNextEventId(&id), VSM_S_END_OF_LIST);
    EXPECT_EQ(id, CId::NoId());
}

TEST_F(TreeTest, AWalkMovedOntoAnEarlierClassSkipsChildrenAttachedThere) {
    auto* track = Make<CVqsTrack>(INTERNAL_CLSID_VESMAR_TRACK);
    // This event gives the walk something earlier to fall back on once its own cross-fade is
    // destroyed.
    MakeUnder(track, INTERNAL_CLSID_VESMAR_CLIP_EVENT);
    CVqsObject* first = MakeUnder(track, INTERNAL_CLSID_VESMAR_CROSS_FADE);
    CVqsObject* second = MakeUnder(track, INTERNAL_CLSID_VESMAR_CROSS_FADE);
    CId id(0, 0, 0, 0);
    ASSERT_EQ(track->GetFirstCrossFadeId(&id), VSM_OK);
    // Takes away the child the walk stands on. The position moves back among the clip events, and
    // the next line attaches a new child there.
    delete first;
    MakeUnder(track, INTERNAL_CLSID_VESMAR_CLIP_EVENT);
    // The step must pass over the event just attached and reach the second cross-fade. A walk that
    // took whatever child came next would return the event's id.
    EXPECT_EQ(track->GetNextCrossFadeId(&id), VSM_OK);
    EXPECT_EQ(id, second->GetObjectId());
    EXPECT_EQ(track->GetNextCrossFadeId(&id), VSM_S_END_OF_LIST);
}

TEST_F(TreeTest, OnlyEventsAndFadesNeedEditRights) {
    auto* arrangement = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    auto* track = MakeUnder<CVqsTrack>(arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    auto* event = MakeUnder<CVqsClipEvent>(track, INTERNAL_CLSID_VESMAR_CLIP_EVENT);
    // Differs from the local user only in the last part, which is enough for the objects to count
    // as someone else's.
    const CId other(0, 0, 0, kOtherUser);
    // The parents are built first and given away afterwards. The qualified call sets the owner
    // directly through the base class, past any override.
    for (CVqsObject* object : std::vector<CVqsObject*>{arrangement, track, event})
        object->CPersistent::SetVesmarIdProperty(PROP_OWNER_ID, other);
    // A baseline for spotting objects that a refused create made and left registered.
    const int32_t before = RegistrySize();

    CVqsTrack* newTrack = nullptr;
    // Another user owns the arrangement, yet a track may be added. The registry must grow by
    // exactly that one object.
    EXPECT_EQ(arrangement->CreateTrack(&newTrack), VSM_OK);
    EXPECT_NE(newTrack, nullptr);
    EXPECT_EQ(RegistrySize(), before + 1);
    CVqsClipEvent* newEvent = nullptr;
    // Clip events and cross-fades check the owner of the track; the fade below checks the owner of
    // the clip event.
    EXPECT_EQ(track->CreateClipEvent(&newEvent), VSM_E_REMOTE_OWNER);
    CVqsCrossFade* newCrossFade = nullptr;
    EXPECT_EQ(track->CreateCrossFade(&newCrossFade), VSM_E_REMOTE_OWNER);
    CVqsFade* newFade = nullptr;
    EXPECT_EQ(event->CreateFade(&newFade), VSM_E_REMOTE_OWNER);
    // The refused call leaves the output pointer null, so a caller cannot mistake it for a new
    // event.
    EXPECT_EQ(newEvent, nullptr);
    EXPECT_EQ(RegistrySize(), before + 1) << "nothing was made";
    // Starts at -1 so that a call that wrote nothing would be noticed. The 1 is the event made
    // during set-up.
    int32_t count = -1;
    track->GetNumberOfEvents(&count);
    EXPECT_EQ(count, 1);
}

TEST_F(TreeTest, ADeletedParentRefusesItsWalksAndCreates) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto* arrangement = MakeUnder<CVqsArrangement>(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    // The arrangement is only marked as deleted, so the object still exists and can be called
    // below.
    arrangement->Remove();
    CVqsTrack* track = nullptr;
    CId id(0, 0, 0, 0);
    int32_t count = 0;
    EXPECT_EQ(arrangement->CreateTrack(&track), VSM_E_OBJECT_DELETED);
    EXPECT_EQ(arrangement->GetFirstTrackId(&id), VSM_E_OBJECT_DELETED);
    // Even the count is refused once the parent itself is deleted, whereas a live parent goes on
    // counting its deleted children.
    EXPECT_EQ(arrangement->GetNumberOfTracks(&count), VSM_E_OBJECT_DELETED);
}

TEST_F(TreeTest, TheFactoriesMakeEveryKindAndNothingElse) {
    // Pairs a class id with whether asking for it should give an object.
    struct Case {
        CId classId;
        bool made;
    };
    const Case cases[] = {
        {INTERNAL_CLSID_VESMAR_PROJECT, true},
        {INTERNAL_CLSID_VESMAR_CUSTOM, true},
        {INTERNAL_CLSID_VESMAR_ASSET, true},
        {INTERNAL_CLSID_VESMAR_RENDERING, true},
        {INTERNAL_CLSID_VESMAR_CLIP, true},
        {INTERNAL_CLSID_VESMAR_ARRANGEMENT, true},
        {INTERNAL_CLSID_VESMAR_TRACK, true},
        {INTERNAL_CLSID_VESMAR_CLIP_EVENT, true},
        {INTERNAL_CLSID_VESMAR_FADE, true},
        {INTERNAL_CLSID_VESMAR_CROSS_FADE, true},
        // A property's factory answers in the same list: what it makes is
        // destroyed again.
        {CLSID_INT32_PROPERTY, false},
        {CId(1, 2, 3, 4), false},
    };
    for (const Case& c : cases) {
        // Measured afresh for each row, because objects made for earlier rows may still be
        // registered.
        const int32_t before = RegistrySize();
        CVqsObject* object = CreateVqsObject(c.classId);
        EXPECT_EQ(object != nullptr, c.made) << c.classId.ToString();
        if (object) {
            // The object must report the class that was asked for, which catches a factory listed
            // under the wrong id.
            EXPECT_EQ(object->GetClassId(), c.classId);
            // Creation by class id alone leaves an object neither new nor modified; those states
            // come with creating a child through its parent.
            EXPECT_EQ(object->GetNewState(), CVqsObject::kNotNew);
            EXPECT_EQ(object->GetModifiedState(), CVqsObject::kNotModified);
            EXPECT_EQ(RegistrySize(), before + 1);
        } else {
            // For the property id something is made and then discarded, so an unchanged registry
            // shows that it left no entry behind.
            EXPECT_EQ(RegistrySize(), before);
        }
    }
    auto* project = Make<CVqsExtendableObject>(INTERNAL_CLSID_VESMAR_PROJECT);
    CVqsObject* child = nullptr;
    // Asked through a parent, the same property id gives an error code where CreateVqsObject gave
    // null, and the output pointer stays null.
    EXPECT_EQ(project->CreateChild(CLSID_INT32_PROPERTY, &child), VSM_E_CREATE_OBJECT);
    EXPECT_EQ(child, nullptr);
}
