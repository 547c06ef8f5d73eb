/*
 * Streams a fade record to and from a store and compares two records with Fade's own equality.
 */
#include "persistence/FadeProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/StreamOperators.h"

CFadeProperty::CFadeProperty() : CValueProperty(Fade{}) {}

void CFadeProperty::DoLoad(CPersistentStore* store, uint16_t) {
    *store >> m_value;
}

// The payload length goes ahead of the value: three 4-byte fields make 12.
void CFadeProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{12} << m_value;
}

bool CFadeProperty::IsSameValue(const Fade& stored, const Fade& value) {
    return stored == value;
}

const CId& CFadeProperty::GetClassId() const {
    return CLSID_FADE_PROPERTY;
}
