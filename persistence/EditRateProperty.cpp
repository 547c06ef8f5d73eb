#include "persistence/EditRateProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/StreamOperators.h"
#include "persistence/PropertyCallbacks.h"

CEditRateProperty::CEditRateProperty() : CValueProperty(CVsmEditRate()) {}

void CEditRateProperty::DoLoad(CPersistentStore* store, uint16_t) {
    *store >> m_value;
}

void CEditRateProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{12} << m_value;
}

const CPropertyCallbackTable<CEditRateProperty::GetCallback>& CEditRateProperty::GetCallbacks() {
    static const CPropertyCallbackTable<GetCallback> table{
        {PROP_EDIT_RATE, &CEditRateProp::OnGetEditRate},
        {PROP_MIDI_EDIT_RATE, &CEditRateProp::OnGetEditRate}};
    return table;
}

const CId& CEditRateProperty::GetClassId() const {
    return CLSID_EDIT_RATE_PROPERTY;
}
