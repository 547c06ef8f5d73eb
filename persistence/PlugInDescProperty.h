#pragma once

#include "persistence/PlugInDescriptor.h"
#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

// A plug-in descriptor: payload the id's four words, then name, description
// and version as texts. Every set counts as a change.
class CPlugInDescProperty final
    : public CValueProperty<CPlugInDescProperty, PlugInDescriptor, PROPERTY_TYPE_PLUGIN_DESC> {
public:
    CPlugInDescProperty();

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    PlugInDescriptor GetPlugInDesc(CPersistent* owner) override { return GetValue(owner); }
    bool SetPlugInDesc(CPersistent* owner, const PlugInDescriptor& value) override {
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;

    static bool IsSameValue(const PlugInDescriptor&, const PlugInDescriptor&) { return false; }
};
