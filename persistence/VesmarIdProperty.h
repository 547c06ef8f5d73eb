#pragma once

#include "foundation/Id.h"
#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

#include <cstdint>

// An identifier: payload the four words. Its get table sends PROP_ASSET_REF_ID
// and PROP_CLIP_REF_ID to CVesmarIdProp::OnGetVesmarId.
class CVesmarIdProperty final
    : public CTypedProperty<CVesmarIdProperty, CId, PROPERTY_TYPE_VESMAR_ID> {
public:
    // Holds the null identifier.
    CVesmarIdProperty() = default;

    CId GetStoredValue() const { return CId(m_words[0], m_words[1], m_words[2], m_words[3]); }
    void StoreValue(const CId& value) {
        m_words[0] = value.GetD1();
        m_words[1] = value.GetD2();
        m_words[2] = value.GetD3();
        m_words[3] = value.GetD4();
    }

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    bool LoadFromBytes(CByteReader& bytes, uint16_t propertyVersion) override;
    static constexpr bool kLoadsFromBytes = true;
    CId GetVesmarId(CPersistent* owner) override { return GetValue(owner); }
    bool SetVesmarId(CPersistent* owner, const CId& value) override {
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;

    static const CPropertyCallbackTable<GetCallback>& GetCallbacks();

private:
    // The words alone: an identifier object carries a table pointer beside them.
    uint32_t m_words[4] = {};
};
