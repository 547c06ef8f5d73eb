#pragma once

#include "persistence/OwnedBlockProperty.h"
#include "persistence/PropertyIds.h"

// A render-parameters block, owned (see COwnedBlockProperty); the copy the
// getter hands out is released with DeleteRenderParameters.
class CRndrParamsProperty final : public COwnedBlockProperty<RenderParameters> {
public:
    static constexpr uint16_t kTypeCode = PROPERTY_TYPE_RNDR_PARAMS;

    CRndrParamsProperty() : COwnedBlockProperty(kTypeCode) {}

    void GetRndrParams(CPersistent*, RenderParameters** out) override { GetBlock(out); }
    bool SetRndrParams(CPersistent*, const RenderParameters* value) override {
        return SetBlock(value);
    }
    const CId& GetClassId() const override;
};
