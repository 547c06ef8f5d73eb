#pragma once

#include "foundation/VesmarId.h"
#include "objectmodel/IVsmObject.h"
#include "platform/Export.h"

#include <cstdint>

// A stand-alone object made of nothing but a host's data; other objects refer
// to it through their custom-object references. The same five operations as
// IVsmExtendableObject, in the same order, without deriving from it.
class VSM_EXPORT IVsmCustomObject : public virtual IVsmObject {
public:
    ~IVsmCustomObject() override {}

    virtual int32_t GetDataSize() const = 0;
    virtual CVesmarId GetDataType() const = 0;
    virtual void SetDataType(const CVesmarId& dataType) = 0;
    // size: the buffer's capacity on entry, the data's length on success.
    virtual void GetData(void* buffer, int32_t& size) const = 0;
    virtual void SetData(const void* data, int32_t size) = 0;
};
