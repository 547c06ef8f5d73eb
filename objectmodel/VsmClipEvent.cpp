/*
 * Turns calls on a public clip-event handle into calls on the internal object, holding no clip or
 * fade data itself. The clip reference goes through HandleProperty under its property id; the fade
 * operations go through HandleChildren, which is given the CVqsClipEvent member to run. A host
 * reaches the fades by asking QueryVsmInterface for IID_VESMAR_CLIPEVENT2, and the helper it
 * receives calls back into the handle that made it.
 */
#include "objectmodel/VsmClipEvent.h"

#include "foundation/InterfaceIds.h"
#include "foundation/ObjectClassIds.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleChildren.h"
#include "objectmodel/HandleProperty.h"
#include "objectmodel/VqsClipEvent.h"
#include "objectmodel/VqsFade.h"
#include "persistence/PropertyIds.h"

CVesmarId CVsmClipEvent2::CreateFade() {
    return m_owner->CreateFade();
}

CVesmarId CVsmClipEvent2::GetFirstFadeId() {
    return m_owner->GetFirstFadeId();
}

CVesmarId CVsmClipEvent2::GetNextFadeId() {
    return m_owner->GetNextFadeId();
}

int32_t CVsmClipEvent2::GetNumberOfFades() const {
    return m_owner->GetNumberOfFades();
}

// The helper only stores this pointer here and calls through it later, so handing it out before
// the constructor body runs does no harm.
CVsmClipEvent::CVsmClipEvent() : m_clipEvent2(std::make_unique<CVsmClipEvent2>(this)) {
    LogHandleLifecycle("CVsmClipEvent::CVsmClipEvent", "Constructor");
}

CVsmClipEvent::~CVsmClipEvent() {
    LogHandleLifecycle("CVsmClipEvent::~CVsmClipEvent", "Destructor");
}

void* CVsmClipEvent::QueryVsmInterface(const CVesmarId& interfaceId) {
    if (void* base = CVsmObject::QueryVsmInterface(interfaceId))
        return base;
    // The result travels as void*, so it must be cast to the interface type first and cast back to
    // that same type. The handle keeps ownership: the pointer ends with it.
    if (interfaceId == IID_VESMAR_CLIPEVENT2)
        return static_cast<IVsmClipEvent2*>(m_clipEvent2.get());
    return nullptr;
}

const CVesmarId CVsmClipEvent::GetClassId() const {
    return CLSID_VESMAR_CLIP_EVENT;
}

CVesmarId CVsmClipEvent::GetClipRefId() {
    return HandleProperty::GetId(*this, "CVsmClipEvent::GetClipRefId", PROP_CLIP_REF_ID);
}

void CVsmClipEvent::SetClipRefId(const CVesmarId& clipId) {
    HandleProperty::SetId(*this, "CVsmClipEvent::SetClipRefId", PROP_CLIP_REF_ID, clipId,
                          HandleProperty::Entry::WithValue);
}

CVesmarId CVsmClipEvent::CreateFade() {
    return HandleChildren::Create(*this, "CVsmClipEvent::CreateFade", &CVqsClipEvent::CreateFade);
}

CVesmarId CVsmClipEvent::GetFirstFadeId() {
    return HandleChildren::Walk(*this, "CVsmClipEvent::GetFirstFadeId",
                                &CVqsClipEvent::GetFirstFadeId);
}

CVesmarId CVsmClipEvent::GetNextFadeId() {
    return HandleChildren::Walk(*this, "CVsmClipEvent::GetNextFadeId",
                                &CVqsClipEvent::GetNextFadeId);
}

int32_t CVsmClipEvent::GetNumberOfFades() const {
    return HandleChildren::Count(*this, "CVsmClipEvent::GetNumberOfFades",
                                 &CVqsClipEvent::GetNumberOfFades);
}
