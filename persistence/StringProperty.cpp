#include "persistence/StringProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/ByteReader.h"

CStringProperty::CStringProperty() : CValueProperty(std::string()) {}

void CStringProperty::MakeDefault() {
    if (!m_hasValue) {
        m_value = "uninitialized value";
        m_hasValue = true;
    }
}

void CStringProperty::DoLoad(CPersistentStore* store, uint16_t) {
    m_hasValue = true;
    *store >> m_value;
}

bool CStringProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    if (!bytes.Read(m_value))
        return false;
    m_hasValue = true;
    return true;
}

void CStringProperty::DoSave(CPersistentStore* store) {
    MakeDefault();
    *store << static_cast<uint32_t>(4 + m_value.size()) << m_value;
}

const CId& CStringProperty::GetClassId() const {
    return CLSID_STRING_PROPERTY;
}
