#pragma once

#include "persistence/Property.h"
#include "persistence/PropertyIds.h"

// A render-parameters block, owned: payload the block's stream form (total
// length L, kind, value, then L - 68 bytes). Every set counts as a change; the
// getter hands out a new copy of the whole block.
class CRndrParamsProperty final : public CProperty {
public:
    static constexpr uint16_t kTypeCode = PROPERTY_TYPE_RNDR_PARAMS;

    CRndrParamsProperty();
    ~CRndrParamsProperty() override;

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    void GetRndrParams(CPersistent* owner, RenderParameters** out) override;
    bool SetRndrParams(CPersistent* owner, const RenderParameters* value) override;
    const CId& GetClassId() const override;

    const RenderParameters* GetStoredBlock() const { return m_block; }

private:
    void Release();

    RenderParameters* m_block = nullptr;
};
