#pragma once

#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

#include <cstddef>
#include <string>
#include <string_view>

// A text: payload u32 length, then the bytes without terminator.
//
// Until a payload or a value arrives it holds "uninitialized value", without
// a block of its own. A text read while its object loads goes with its length
// into the block that holds the property, when that block has the room; one
// set later, or one that found no room, into a heap block the property owns.
class CStringProperty final
    : public CTypedProperty<CStringProperty, std::string, PROPERTY_TYPE_STRING> {
public:
    CStringProperty() = default;
    ~CStringProperty() override;

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    bool LoadFromBytes(CByteReader& bytes, uint16_t propertyVersion) override;
    static constexpr bool kLoadsFromBytes = true;
    std::string GetString(CPersistent* owner) override { return GetValue(owner); }
    bool SetString(CPersistent* owner, const std::string& value) override {
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;

    std::string GetStoredValue() const { return std::string(Text()); }
    void StoreValue(const std::string& value);
    bool HoldsSameValue(const std::string& value) const { return Text() == value; }

private:
    std::string_view Text() const;
    // Room for a text of length bytes, in the property's own block when
    // beside is true and the block has it, on the heap otherwise; the text
    // held before goes. The bytes are to be written there.
    char* Place(std::size_t length, bool beside);
    void FreeOwned();

    // Null while no value is in place; otherwise the length, then the bytes.
    unsigned char* m_text = nullptr;
};
