/*
 * Implements a track as a parent of two kinds of children, clip events and cross-fades, by passing
 * the class id and the matching walk to inherited helpers. The track is itself a child in its
 * arrangement's track walk, so its destructor reports to the arrangement, just as its own children
 * can be reported through the two skip methods at the end.
 */
#include "objectmodel/VqsTrack.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClipEvent.h"
#include "objectmodel/VqsCrossFade.h"

CVqsTrack::CVqsTrack() {
    AddWalk(&m_eventWalk);
    AddWalk(&m_crossFadeWalk);
}

CVqsTrack::~CVqsTrack() {
    // The cast gives null both for a track without a parent and for a parent that is not an
    // arrangement; neither has a track walk to correct.
    if (auto* arrangement = dynamic_cast<CVqsArrangement*>(GetParent()))
        arrangement->SkipDestroyedTrack(this);
}

CId CVqsTrack::GetClassId() {
    return INTERNAL_CLSID_VESMAR_TRACK;
}

int32_t CVqsTrack::CreateClipEvent(CVqsClipEvent** out) {
    return CreateChildOf(INTERNAL_CLSID_VESMAR_CLIP_EVENT, true, out);
}

int32_t CVqsTrack::GetFirstEventId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_CLIP_EVENT, out, m_eventWalk, true);
}

int32_t CVqsTrack::GetNextEventId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_CLIP_EVENT, out, m_eventWalk, false);
}

int32_t CVqsTrack::GetNumberOfEvents(int32_t* out) {
    return CountOf(&INTERNAL_CLSID_VESMAR_CLIP_EVENT, out);
}

int32_t CVqsTrack::CreateCrossFade(CVqsCrossFade** out) {
    return CreateChildOf(INTERNAL_CLSID_VESMAR_CROSS_FADE, true, out);
}

int32_t CVqsTrack::GetFirstCrossFadeId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_CROSS_FADE, out, m_crossFadeWalk, true);
}

int32_t CVqsTrack::GetNextCrossFadeId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_CROSS_FADE, out, m_crossFadeWalk, false);
}

int32_t CVqsTrack::GetNumberOfCrossFades(int32_t* out) {
    return CountOf(&INTERNAL_CLSID_VESMAR_CROSS_FADE, out);
}

void CVqsTrack::SkipDestroyedEvent(CVqsObject* event) {
    SkipDestroyed(m_eventWalk, event);
}

void CVqsTrack::SkipDestroyedCrossFade(CVqsObject* crossFade) {
    SkipDestroyed(m_crossFadeWalk, crossFade);
}
