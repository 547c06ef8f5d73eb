/*
 * Forwards the host's data type and data block to the HostData functions, for the handles that
 * derive from this base. The call names are fixed texts, so a call made on a fade or an event is
 * still named after CVsmExtendableObject.
 */
#include "objectmodel/VsmExtendableObject.h"

#include "objectmodel/HostData.h"

CVsmExtendableObject::~CVsmExtendableObject() = default;

int32_t CVsmExtendableObject::GetDataSize() const {
    return HostData::GetDataSize(*this, "CVsmExtendableObject::GetDataSize");
}

CVesmarId CVsmExtendableObject::GetDataType() const {
    return HostData::GetDataType(*this, "CVsmExtendableObject::GetDataType");
}

void CVsmExtendableObject::SetDataType(const CVesmarId& dataType) {
    HostData::SetDataType(*this, "CVsmExtendableObject::SetDataType", dataType);
}

void CVsmExtendableObject::GetData(void* buffer, int32_t& size) const {
    HostData::GetData(*this, "CVsmExtendableObject::GetData", buffer, size);
}

void CVsmExtendableObject::SetData(const void* data, int32_t size) {
    HostData::SetData(*this, "CVsmExtendableObject::SetData", data, size);
}
