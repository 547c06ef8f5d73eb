/*
 * Handles an arrangement's tracks through the base class's child helpers. One walk, registered at
 * construction, serves the first and next calls and the skip of a destroyed track, so two callers
 * stepping through the same arrangement share its position.
 */
#include "objectmodel/VqsArrangement.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"

CVqsArrangement::CVqsArrangement() {
    AddWalk(&m_trackWalk);
}

CVqsArrangement::~CVqsArrangement() {
    // The cast gives null without a parent or under another kind of parent; then there is no
    // project to tell.
    if (auto* project = dynamic_cast<CVqsProject*>(GetParent()))
        project->SkipDestroyedArrangement(this);
}

CId CVqsArrangement::GetClassId() {
    return INTERNAL_CLSID_VESMAR_ARRANGEMENT;
}

int32_t CVqsArrangement::CreateTrack(CVqsTrack** out) {
    return CreateChildOf(INTERNAL_CLSID_VESMAR_TRACK, false, out);
}

int32_t CVqsArrangement::GetFirstTrackId(CId* out) {
    return WalkStep(nullptr, out, m_trackWalk, true);
}

int32_t CVqsArrangement::GetNextTrackId(CId* out) {
    return WalkStep(nullptr, out, m_trackWalk, false, false);
}

int32_t CVqsArrangement::GetNumberOfTracks(int32_t* out) {
    return CountOf(nullptr, out);
}

void CVqsArrangement::SkipDestroyedTrack(CVqsObject* track) {
    SkipDestroyed(m_trackWalk, track);
}
