#include "persistence/TimeSignatureProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/BlockStreams.h"

CTimeSignatureProperty::CTimeSignatureProperty() : CValueProperty(CVsmTimeSignature()) {}

void CTimeSignatureProperty::DoLoad(CPersistentStore* store, uint16_t) {
    BlockStreams::ReadTimeSignature(*store, m_value);
}

void CTimeSignatureProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{8};
    BlockStreams::WriteTimeSignature(*store, m_value);
}

const CId& CTimeSignatureProperty::GetClassId() const {
    return CLSID_TIME_SIGNATURE_PROPERTY;
}
