/*
 * Moves an edit rate between its record payload and the property's fields, through a store's
 * stream operators or straight from bytes in memory. Both loaders and DoSave must keep to one
 * 12-byte layout: numerator, denominator, units.
 */
#include "persistence/EditRateProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/StreamOperators.h"
#include "persistence/ByteReader.h"
#include "persistence/PropertyCallbacks.h"

// The edit rate is in most loaded objects: the class holds nothing beside its
// three numbers.
static_assert(sizeof(CEditRateProperty) <= 24);

void CEditRateProperty::DoLoad(CPersistentStore* store, uint16_t) {
    // Left as it was when the payload is cut short.
    CVsmEditRate value = GetStoredValue();
    *store >> value;
    StoreValue(value);
}

bool CEditRateProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    // Take yields null when it cannot supply the 12 bytes; returning before any assignment leaves
    // the held rate unchanged.
    const uint8_t* wire = bytes.Take(12);
    if (!wire)
        return false;
    // Three big-endian 32-bit words at offsets 0, 4 and 8.
    m_rate = CRationalNumber{static_cast<int32_t>(vsm::be::Get32(wire)),
                             static_cast<int32_t>(vsm::be::Get32(wire + 4))};
    m_units = static_cast<CVsmEditRate::EditRateUnitsType>(vsm::be::Get32(wire + 8));
    return true;
}

// The length word goes first: three 4-byte fields make 12.
void CEditRateProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{12} << GetStoredValue();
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
