/*
 * Holds a time signature as a typed property. Its getter and setter go through the base's GetValue
 * and SetValue, so the callback tables apply, and setting a value equal to the stored one returns
 * false.
 */
#pragma once

#include "foundation/VsmTimeSignature.h"
#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

// A time signature: payload its four 16-bit fields.
class CTimeSignatureProperty final
    : public CValueProperty<CTimeSignatureProperty, CVsmTimeSignature,
                            PROPERTY_TYPE_TIME_SIGNATURE> {
public:
    CTimeSignatureProperty();

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    CVsmTimeSignature GetTimeSignature(CPersistent* owner) override { return GetValue(owner); }
    bool SetTimeSignature(CPersistent* owner, const CVsmTimeSignature& value) override {
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;
};
