#pragma once

#include "foundation/Id.h"
#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

// An identifier: payload the four words. Its get table sends PROP_ASSET_REF_ID
// and PROP_CLIP_REF_ID to CVesmarIdProp::OnGetVesmarId.
class CVesmarIdProperty final
    : public CValueProperty<CVesmarIdProperty, CId, PROPERTY_TYPE_VESMAR_ID> {
public:
    CVesmarIdProperty();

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
};
