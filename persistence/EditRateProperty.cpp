#include "persistence/EditRateProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/StreamOperators.h"
#include "persistence/ByteReader.h"
#include "persistence/PropertyCallbacks.h"

CEditRateProperty::CEditRateProperty() : CValueProperty(CVsmEditRate()) {}

void CEditRateProperty::DoLoad(CPersistentStore* store, uint16_t) {
    *store >> m_value;
}

bool CEditRateProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    const uint8_t* wire = bytes.Take(12);
    if (!wire)
        return false;
    m_value.SetValue(CRationalNumber{static_cast<int32_t>(vsm::be::Get32(wire)),
                                     static_cast<int32_t>(vsm::be::Get32(wire + 4))});
    m_value.SetUnits(static_cast<CVsmEditRate::EditRateUnitsType>(vsm::be::Get32(wire + 8)));
    return true;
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
