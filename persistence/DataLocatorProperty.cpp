/*
 * Holds a data locator as a property value and moves its streamed fields to and from a store. A
 * new locator starts with the current UTC time, and loading builds a new one before reading over
 * it.
 */
#include "persistence/DataLocatorProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/StreamOperators.h"
#include "persistence/DateTimeProperty.h"

DataLocator::DataLocator() : modificationTime(CurrentUtcTime()) {}

CDataLocatorProperty::CDataLocatorProperty() : CValueProperty(DataLocator()) {}

void CDataLocatorProperty::DoLoad(CPersistentStore* store, uint16_t) {
    // A locator from a stream has neither a local path nor data in memory.
    m_value = DataLocator();
    *store >> m_value.medium >> m_value.size >> m_value.modificationTime;
}

void CDataLocatorProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{16} << m_value.medium << m_value.size << m_value.modificationTime;
}

const CId& CDataLocatorProperty::GetClassId() const {
    return CLSID_DATA_LOCATOR_PROPERTY;
}
