/*
 * Handles a clip event's fades through the base class's child helpers, with one walk shared by the
 * first and next calls and the skip of a destroyed fade.
 */
#include "objectmodel/VqsClipEvent.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsFade.h"

CVqsClipEvent::CVqsClipEvent() {
    AddWalk(&m_fadeWalk);
}

CId CVqsClipEvent::GetClassId() {
    return INTERNAL_CLSID_VESMAR_CLIP_EVENT;
}

int32_t CVqsClipEvent::CreateFade(CVqsFade** out) {
    return CreateChildOf(INTERNAL_CLSID_VESMAR_FADE, true, out);
}

int32_t CVqsClipEvent::GetFirstFadeId(CId* out) {
    return WalkStep(nullptr, out, m_fadeWalk, true);
}

int32_t CVqsClipEvent::GetNextFadeId(CId* out) {
    return WalkStep(nullptr, out, m_fadeWalk, false);
}

int32_t CVqsClipEvent::GetNumberOfFades(int32_t* out) {
    // The class id limits this count to fades, while the walk steps above pass null.
    return CountOf(&INTERNAL_CLSID_VESMAR_FADE, out);
}

void CVqsClipEvent::SkipDestroyedFade(CVqsObject* fade) {
    SkipDestroyed(m_fadeWalk, fade);
}
