/*
 * Reads and writes a cross-fade's two timeline positions and the ids of the two clip events it
 * refers to. Each accessor names itself and a property id to HandleProperty, which works on the
 * internal object, so two handles bound to one cross-fade see the same values. Nothing here
 * compares the in position with the out position or changes one when the other is set.
 */
#include "objectmodel/VsmCrossFade.h"

#include "foundation/ObjectClassIds.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleProperty.h"
#include "persistence/PropertyIds.h"

using HandleProperty::Entry;

// The derived destructor calls this one, so it needs a body even where the interface declares it
// pure.
IVsmCrossFade::~IVsmCrossFade() {}

CVsmCrossFade::CVsmCrossFade() {
    LogHandleLifecycle("CVsmCrossFade::CVsmCrossFade", "Constructor");
}

CVsmCrossFade::~CVsmCrossFade() {
    LogHandleLifecycle("CVsmCrossFade::~CVsmCrossFade", "Destructor");
}

const CVesmarId CVsmCrossFade::GetClassId() const {
    return CLSID_VESMAR_CROSS_FADE;
}

int32_t CVsmCrossFade::GetTimelineIn() const {
    return HandleProperty::GetInt32(*this, "CVsmCrossFade::GetTimelineIn", PROP_TIMELINE_IN);
}

// Both position setters pass Entry::NameOnly, while the two reference setters pass
// Entry::WithValue; keep the difference when adding or copying a setter.
void CVsmCrossFade::SetTimelineIn(int32_t position) {
    HandleProperty::SetInt32(*this, "CVsmCrossFade::SetTimelineIn", PROP_TIMELINE_IN, position,
                             Entry::NameOnly);
}

int32_t CVsmCrossFade::GetTimelineOut() const {
    return HandleProperty::GetInt32(*this, "CVsmCrossFade::GetTimelineOut", PROP_TIMELINE_OUT);
}

void CVsmCrossFade::SetTimelineOut(int32_t position) {
    HandleProperty::SetInt32(*this, "CVsmCrossFade::SetTimelineOut", PROP_TIMELINE_OUT, position,
                             Entry::NameOnly);
}

CVesmarId CVsmCrossFade::GetInClipEventRefId() const {
    return HandleProperty::GetId(*this, "CVsmCrossFade::GetInClipEventRefId",
                                 PROP_IN_CLIP_EVENT_REF_ID);
}

void CVsmCrossFade::SetInClipEventRefId(const CVesmarId& clipEventId) {
    HandleProperty::SetId(*this, "CVsmCrossFade::SetInClipEventRefId", PROP_IN_CLIP_EVENT_REF_ID,
                          clipEventId, Entry::WithValue);
}

CVesmarId CVsmCrossFade::GetOutClipEventRefId() const {
    return HandleProperty::GetId(*this, "CVsmCrossFade::GetOutClipEventRefId",
                                 PROP_OUT_CLIP_EVENT_REF_ID);
}

void CVsmCrossFade::SetOutClipEventRefId(const CVesmarId& clipEventId) {
    HandleProperty::SetId(*this, "CVsmCrossFade::SetOutClipEventRefId", PROP_OUT_CLIP_EVENT_REF_ID,
                          clipEventId, Entry::WithValue);
}
