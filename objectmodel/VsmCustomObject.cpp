/*
 * Gives a host's own data type and data block a public handle by passing each call, with the
 * method's name, to the HostData functions. It derives from CVsmObject directly and so repeats the
 * forwarding that CVsmExtendableObject does for other handles.
 */
#include "objectmodel/VsmCustomObject.h"

#include "foundation/ObjectClassIds.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HostData.h"

CVsmCustomObject::CVsmCustomObject() {
    LogHandleLifecycle("CVsmCustomObject::CVsmCustomObject", "Constructor");
}

CVsmCustomObject::~CVsmCustomObject() {
    LogHandleLifecycle("CVsmCustomObject::~CVsmCustomObject", "Destructor");
}

const CVesmarId CVsmCustomObject::GetClassId() const {
    return CLSID_VESMAR_CUSTOM;
}

int32_t CVsmCustomObject::GetDataSize() const {
    return HostData::GetDataSize(*this, "CVsmCustomObject::GetDataSize");
}

CVesmarId CVsmCustomObject::GetDataType() const {
    return HostData::GetDataType(*this, "CVsmCustomObject::GetDataType");
}

void CVsmCustomObject::SetDataType(const CVesmarId& dataType) {
    HostData::SetDataType(*this, "CVsmCustomObject::SetDataType", dataType);
}

// The size goes on by reference, so HostData::GetData can change the caller's variable; SetData
// takes it by value.
void CVsmCustomObject::GetData(void* buffer, int32_t& size) const {
    HostData::GetData(*this, "CVsmCustomObject::GetData", buffer, size);
}

void CVsmCustomObject::SetData(const void* data, int32_t size) {
    HostData::SetData(*this, "CVsmCustomObject::SetData", data, size);
}
