#include "persistence/StringProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/ByteReader.h"

// Texts are among the commonest properties of a loaded object: the class
// holds nothing beside its text.
static_assert(sizeof(CStringProperty) == sizeof(CProperty) + sizeof(std::string));

CStringProperty::CStringProperty() : CValueProperty(std::string()) {}

void CStringProperty::MakeDefault() {
    if (!HasValueInPlace()) {
        m_value = "uninitialized value";
        MarkValueInPlace();
    }
}

void CStringProperty::DoLoad(CPersistentStore* store, uint16_t) {
    MarkValueInPlace();
    *store >> m_value;
}

bool CStringProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    if (!bytes.Read(m_value))
        return false;
    MarkValueInPlace();
    return true;
}

void CStringProperty::DoSave(CPersistentStore* store) {
    MakeDefault();
    *store << static_cast<uint32_t>(4 + m_value.size()) << m_value;
}

const CId& CStringProperty::GetClassId() const {
    return CLSID_STRING_PROPERTY;
}
