/*
 * Streams a time signature through the value's own operators; saving first writes the payload's
 * byte count, 8 for four 16-bit fields.
 */
#include "persistence/TimeSignatureProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/StreamOperators.h"

CTimeSignatureProperty::CTimeSignatureProperty() : CValueProperty(CVsmTimeSignature()) {}

void CTimeSignatureProperty::DoLoad(CPersistentStore* store, uint16_t) {
    *store >> m_value;
}

void CTimeSignatureProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{8} << m_value;
}

const CId& CTimeSignatureProperty::GetClassId() const {
    return CLSID_TIME_SIGNATURE_PROPERTY;
}
