#include "persistence/StringProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"

CStringProperty::CStringProperty() : CValueProperty("uninitialized value") {}

void CStringProperty::DoLoad(CPersistentStore* store, uint16_t) {
    *store >> m_value;
}

void CStringProperty::DoSave(CPersistentStore* store) {
    *store << static_cast<uint32_t>(4 + m_value.size()) << m_value;
}

const CId& CStringProperty::GetClassId() const {
    return CLSID_STRING_PROPERTY;
}
