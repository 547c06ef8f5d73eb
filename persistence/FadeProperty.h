#pragma once

#include "foundation/Fade.h"
#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

// A fade record: payload its three 32-bit floating-point fields. Fields compare
// as numbers, so 0 and -0 are the same value.
class CFadeProperty final : public CValueProperty<CFadeProperty, Fade, PROPERTY_TYPE_FADE> {
public:
    CFadeProperty();

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    Fade GetFade(CPersistent* owner) override { return GetValue(owner); }
    bool SetFade(CPersistent* owner, const Fade& value) override { return SetValue(owner, value); }
    const CId& GetClassId() const override;

    static bool IsSameValue(const Fade& stored, const Fade& value);
};
