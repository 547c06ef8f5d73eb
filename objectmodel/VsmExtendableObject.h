#pragma once

#include "foundation/VesmarId.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "objectmodel/VsmObject.h"
#include "platform/Export.h"

#include <cstdint>

// The base of every handle of the project tree: the host's data type and data
// block. Each concrete handle answers GetClassId.
class VSM_EXPORT CVsmExtendableObject : public CVsmObject, public virtual IVsmExtendableObject {
public:
    CVsmExtendableObject() = default;
    ~CVsmExtendableObject() override;

    int32_t GetDataSize() const override;
    CVesmarId GetDataType() const override;
    void SetDataType(const CVesmarId& dataType) override;
    void GetData(void* buffer, int32_t& size) const override;
    void SetData(const void* data, int32_t size) override;
};
