#include "objectmodel/PropertyReadRules.h"

#include "foundation/DataKinds.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "foundation/InternalClassIds.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmException.h"
#include "objectmodel/IObjectServices.h"
#include "objectmodel/VqsObject.h"
#include "persistence/PropertyCallbacks.h"
#include "persistence/PropertyIds.h"

namespace {

constexpr const char* kEditRateContext = "CEditRateProp::OnGetEditRate()";

[[noreturn]] void Refuse(int32_t code, CVqsObject& owner, int32_t line) {
    ThrowVsmError(code, owner.GetObjectId(), line, __FILE__, kEditRateContext);
}

// The container's edit rate of that id, through the container's own getter so
// that its rule applies in turn. Its result code is not examined: an unset rate
// reads as the uninitialised one its getter writes, a failing read leaves the
// default 0/0.
CVsmEditRate ReadContainer(CVqsObject& owner, int32_t propertyId, int32_t line) {
    CVqsObject* container = owner.GetParent();
    if (!container)
        Refuse(VSM_E_PARENT_NOT_FOUND, owner, line);
    CVsmEditRate rate;
    container->GetEditRateProperty(propertyId, &rate);
    return rate;
}

bool IsMidi(CVqsObject& track) {
    CId kind = CId::NoId();
    track.GetVesmarIdProperty(PROP_DATA_KIND, &kind);
    return kind == CId(DATAKIND_VESMAR_MIDI) || kind == CId(DATAKIND_VESMAR_MIDI_DRUM);
}

CVsmEditRate ReadEditRate(CPersistent* owner, int32_t propertyId, const CVsmEditRate& stored) {
    // Units play no part in recognising the reserved value.
    if (!stored.IsSameAsContainer())
        return stored;
    auto* object = dynamic_cast<CVqsObject*>(owner);
    if (!object)
        return CVsmEditRate();
    const CId kind = object->GetClassId();
    if (kind == INTERNAL_CLSID_VESMAR_ARRANGEMENT)
        return ReadContainer(*object, propertyId, __LINE__);
    if (kind == INTERNAL_CLSID_VESMAR_TRACK) {
        // A track follows its arrangement's rate of its own data kind, whichever
        // of its rates was read.
        if (!object->GetParent())
            Refuse(VSM_E_PARENT_NOT_FOUND, *object, __LINE__);
        return ReadContainer(*object, IsMidi(*object) ? PROP_MIDI_EDIT_RATE : PROP_EDIT_RATE,
                             __LINE__);
    }
    Refuse(VSM_E_USAGE, *object, __LINE__);
}

CId ReadReference(CPersistent*, const CId& stored) {
    IObjectServices* services = GetObjectServices();
    if (!services || !services->FindLiveObject(stored))
        return CId::NoId();
    return stored;
}

} // namespace

void InstallPropertyReadRules() {
    static const bool installed = [] {
        CEditRateProp::SetContainerHook(&ReadEditRate);
        CVesmarIdProp::SetReferenceHook(&ReadReference);
        return true;
    }();
    (void)installed;
}
