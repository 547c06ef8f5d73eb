#pragma once

#include "foundation/VesmarId.h"
#include "objectmodel/IVsmObject.h"
#include "platform/Export.h"

#include <cstdint>

// Data a host attaches to an object of the project tree: a type id of its
// choice and a block of bytes. The library stores and posts both and gives them
// no meaning.
class VSM_EXPORT IVsmExtendableObject : public virtual IVsmObject {
public:
    ~IVsmExtendableObject() override {}

    virtual int32_t GetDataSize() const = 0;
    virtual CVesmarId GetDataType() const = 0;
    virtual void SetDataType(const CVesmarId& dataType) = 0;
    // size: the buffer's capacity on entry, the data's length on success.
    virtual void GetData(void* buffer, int32_t& size) const = 0;
    virtual void SetData(const void* data, int32_t size) = 0;
};
