#pragma once

#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

#include <string>

// A text: payload u32 length, then the bytes without terminator.
class CStringProperty final
    : public CValueProperty<CStringProperty, std::string, PROPERTY_TYPE_STRING> {
public:
    CStringProperty();

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    std::string GetString(CPersistent* owner) override { return GetValue(owner); }
    bool SetString(CPersistent* owner, const std::string& value) override {
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;
};
