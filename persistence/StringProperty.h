#pragma once

#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

#include <string>

// A text: payload u32 length, then the bytes without terminator.
//
// Until a payload or a value arrives it holds "uninitialized value"; the text
// is put in place only when something asks for it, since nearly every property
// reads its value from a record first and the default would cost a heap block
// per property.
class CStringProperty final
    : public CValueProperty<CStringProperty, std::string, PROPERTY_TYPE_STRING> {
public:
    CStringProperty();

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    bool LoadFromBytes(CByteReader& bytes, uint16_t propertyVersion) override;
    static constexpr bool kLoadsFromBytes = true;
    std::string GetString(CPersistent* owner) override {
        MakeDefault();
        return GetValue(owner);
    }
    bool SetString(CPersistent* owner, const std::string& value) override {
        MakeDefault();
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;

private:
    void MakeDefault();
};
