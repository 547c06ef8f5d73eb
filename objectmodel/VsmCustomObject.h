#pragma once

#include "foundation/VesmarId.h"
#include "objectmodel/IVsmCustomObject.h"
#include "objectmodel/VsmObject.h"
#include "platform/Export.h"

#include <cstdint>

// The handle of a custom object: a host's data type and data block, standing
// alone in the project.
class VSM_EXPORT CVsmCustomObject : public CVsmObject, public virtual IVsmCustomObject {
public:
    CVsmCustomObject();
    ~CVsmCustomObject() override;

    const CVesmarId GetClassId() const override;
    int32_t GetDataSize() const override;
    CVesmarId GetDataType() const override;
    void SetDataType(const CVesmarId& dataType) override;
    void GetData(void* buffer, int32_t& size) const override;
    void SetData(const void* data, int32_t size) override;
};
