/*
 * Implements the track handle and the small object through which it offers IVsmTrack2.
 * QueryVsmInterface hands out that object, whose calls return to the owning track, where the
 * cross-fade methods do the work through HandleChildren. Index, edit rate, layout and data kind
 * are properties reached by id, while events and cross-fades are children of the CVqsTrack. The
 * track owns the second object, so an IVsmTrack2 pointer must not be used after its track handle
 * is gone.
 */
#include "objectmodel/VsmTrack.h"

#include "foundation/InterfaceIds.h"
#include "foundation/ObjectClassIds.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleChildren.h"
#include "objectmodel/HandleProperty.h"
#include "objectmodel/VqsClipEvent.h"
#include "objectmodel/VqsCrossFade.h"
#include "objectmodel/VqsTrack.h"
#include "persistence/PropertyIds.h"

using HandleProperty::Entry;

// The owner's method is virtual, so a class derived from CVsmTrack that overrides it is also
// reached through IVsmTrack2.
CVesmarId CVsmTrack2::CreateCrossFade() const {
    return m_owner->CreateCrossFade();
}

CVesmarId CVsmTrack2::GetFirstCrossFadeId() const {
    return m_owner->GetFirstCrossFadeId();
}

CVesmarId CVsmTrack2::GetNextCrossFadeId() const {
    return m_owner->GetNextCrossFadeId();
}

int32_t CVsmTrack2::GetNumberOfCrossFades() const {
    return m_owner->GetNumberOfCrossFades();
}

// The track is not fully built when it passes this. That works because the CVsmTrack2 constructor
// only stores the pointer and calls nothing on it.
CVsmTrack::CVsmTrack() : m_track2(std::make_unique<CVsmTrack2>(this)) {
    LogHandleLifecycle("CVsmTrack::CVsmTrack", "Constructor");
}

CVsmTrack::~CVsmTrack() {
    LogHandleLifecycle("CVsmTrack::~CVsmTrack", "Destructor");
}

// The base is asked first, so an id it answers never reaches the test below. An id that neither
// knows gives null.
void* CVsmTrack::QueryVsmInterface(const CVesmarId& interfaceId) {
    if (void* base = CVsmObject::QueryVsmInterface(interfaceId))
        return base;
    // The cast to IVsmTrack2 comes before the conversion to void*, because the receiver can only
    // cast the bare pointer back to that exact type. Ownership stays with m_track2.
    if (interfaceId == IID_VESMAR_TRACK2)
        return static_cast<IVsmTrack2*>(m_track2.get());
    return nullptr;
}

const CVesmarId CVsmTrack::GetClassId() const {
    return CLSID_VESMAR_TRACK;
}

int32_t CVsmTrack::GetIndex() const {
    return HandleProperty::GetInt32(*this, "CVsmTrack::GetIndex", PROP_TRACK_INDEX);
}

void CVsmTrack::SetIndex(int32_t index) {
    HandleProperty::SetInt32(*this, "CVsmTrack::SetIndex", PROP_TRACK_INDEX, index,
                             Entry::WithValue);
}

CVsmEditRate CVsmTrack::GetEditRate() const {
    return HandleProperty::GetEditRate(*this, "CVsmTrack::GetEditRate", PROP_EDIT_RATE);
}

void CVsmTrack::SetEditRate(const CVsmEditRate& rate) {
    HandleProperty::SetEditRate(*this, "CVsmTrack::SetEditRate", PROP_EDIT_RATE, rate);
}

// The layout is stored as an int32 property, so this conversion and the implicit one in
// SetLayoutType have to stay a matching pair.
LayoutType CVsmTrack::GetLayoutType() const {
    return LayoutType(
        HandleProperty::GetInt32(*this, "CVsmTrack::GetLayoutType", PROP_LAYOUT_TYPE));
}

void CVsmTrack::SetLayoutType(const LayoutType& layout) {
    HandleProperty::SetInt32(*this, "CVsmTrack::SetLayoutType", PROP_LAYOUT_TYPE, layout,
                             Entry::WithValue);
}

CVesmarId CVsmTrack::GetDataKind() const {
    return HandleProperty::GetId(*this, "CVsmTrack::GetDataKind", PROP_DATA_KIND);
}

void CVsmTrack::SetDataKind(const CVesmarId& dataKind) {
    HandleProperty::SetId(*this, "CVsmTrack::SetDataKind", PROP_DATA_KIND, dataKind,
                          Entry::WithValue);
}

CVesmarId CVsmTrack::CreateClipEvent() const {
    return HandleChildren::Create(*this, "CVsmTrack::CreateClipEvent", &CVqsTrack::CreateClipEvent);
}

CVesmarId CVsmTrack::GetFirstEventId() const {
    return HandleChildren::Walk(*this, "CVsmTrack::GetFirstEventId", &CVqsTrack::GetFirstEventId);
}

CVesmarId CVsmTrack::GetNextEventId() const {
    return HandleChildren::Walk(*this, "CVsmTrack::GetNextEventId", &CVqsTrack::GetNextEventId);
}

int32_t CVsmTrack::GetNumberOfEvents() const {
    return HandleChildren::Count(*this, "CVsmTrack::GetNumberOfEvents",
                                 &CVqsTrack::GetNumberOfEvents);
}

// The cross-fade methods are not part of IVsmTrack: they are reached on the class itself or
// through the object from QueryVsmInterface.
CVesmarId CVsmTrack::CreateCrossFade() const {
    return HandleChildren::Create(*this, "CVsmTrack::CreateCrossFade", &CVqsTrack::CreateCrossFade);
}

CVesmarId CVsmTrack::GetFirstCrossFadeId() const {
    return HandleChildren::Walk(*this, "CVsmTrack::GetFirstCrossFadeId",
                                &CVqsTrack::GetFirstCrossFadeId);
}

CVesmarId CVsmTrack::GetNextCrossFadeId() const {
    return HandleChildren::Walk(*this, "CVsmTrack::GetNextCrossFadeId",
                                &CVqsTrack::GetNextCrossFadeId);
}

int32_t CVsmTrack::GetNumberOfCrossFades() const {
    return HandleChildren::Count(*this, "CVsmTrack::GetNumberOfCrossFades",
                                 &CVqsTrack::GetNumberOfCrossFades);
}
