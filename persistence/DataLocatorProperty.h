#pragma once

#include "persistence/DataLocator.h"
#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

// A data locator: payload medium, size, date word and time word; the path and
// the data pointer stay in the process. Every set counts as a change.
class CDataLocatorProperty final
    : public CValueProperty<CDataLocatorProperty, DataLocator, PROPERTY_TYPE_DATA_LOCATOR> {
public:
    CDataLocatorProperty();

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    DataLocator GetDataLocator(CPersistent* owner) override { return GetValue(owner); }
    bool SetDataLocator(CPersistent* owner, const DataLocator& value) override {
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;

    static bool IsSameValue(const DataLocator&, const DataLocator&) { return false; }
};
