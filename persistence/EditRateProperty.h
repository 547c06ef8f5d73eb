#pragma once

#include "foundation/VsmEditRate.h"
#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

// An edit rate: payload numerator, denominator and units. Its get table sends
// PROP_EDIT_RATE and PROP_MIDI_EDIT_RATE to CEditRateProp::OnGetEditRate.
class CEditRateProperty final
    : public CTypedProperty<CEditRateProperty, CVsmEditRate, PROPERTY_TYPE_EDIT_RATE> {
public:
    // Holds 0/0, units 0, as a new edit rate does.
    CEditRateProperty() = default;

    CVsmEditRate GetStoredValue() const { return CVsmEditRate(m_rate, m_units); }
    void StoreValue(const CVsmEditRate& value) {
        m_rate = value.GetValue();
        m_units = value.GetUnits();
    }

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    bool LoadFromBytes(CByteReader& bytes, uint16_t propertyVersion) override;
    static constexpr bool kLoadsFromBytes = true;
    CVsmEditRate GetEditRate(CPersistent* owner) override { return GetValue(owner); }
    bool SetEditRate(CPersistent* owner, const CVsmEditRate& value) override {
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;

    static const CPropertyCallbackTable<GetCallback>& GetCallbacks();

private:
    // The fields alone: an edit rate object carries a table pointer beside them.
    CRationalNumber m_rate;
    CVsmEditRate::EditRateUnitsType m_units = CVsmEditRate::EditRateUnitsType(0);
};
