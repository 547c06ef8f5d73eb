/*
 * Reads and writes the type id and byte block a host keeps with an object, as two separate
 * properties, so setting one here leaves the other alone. Each function opens a handle call under
 * the caller's method name, a changing one for the setters, and reaches the internal object
 * through it.
 */
#include "objectmodel/HostData.h"

#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/VqsObject.h"
#include "persistence/PropertyIds.h"

#include <string>

namespace HostData {

int32_t GetDataSize(const CVsmObject& handle, const char* name) {
    CHandleCall call(handle, name);
    int32_t size = 0;
    // Asks for the length alone, so a host can size its buffer before GetData.
    VSM_HANDLE_CHECK(call, call.Object().GetBlobSizeProperty(PROP_DATA, &size));
    return size;
}

CVesmarId GetDataType(const CVsmObject& handle, const char* name) {
    CHandleCall call(handle, name);
    CId type = CId::NoId();
    VSM_HANDLE_CHECK(call, call.Object().GetVesmarIdProperty(PROP_DATA_TYPE, &type));
    return type;
}

void SetDataType(CVsmObject& handle, const char* name, const CVesmarId& dataType) {
    CChangingHandleCall call(handle, name, ' ', dataType.ToString());
    VSM_HANDLE_CHECK(call, call.Object().SetVesmarIdProperty(PROP_DATA_TYPE, CId(dataType)));
}

void GetData(const CVsmObject& handle, const char* name, void* buffer, int32_t& size) {
    CHandleCall call(handle, name);
    // A negative capacity is refused before the store is asked.
    if (size < 0)
        VSM_HANDLE_FAIL(call, VSM_E_ARGUMENT);
    // The caller's size changes only when the whole block arrived.
    int32_t length = size;
    // Goes in as the capacity, comes back as the block's length: room for 100 with 40 stored gives
    // 40.
    VSM_HANDLE_CHECK(call, call.Object().GetBlobProperty(PROP_DATA, buffer, &length));
    size = length;
}

void SetData(CVsmObject& handle, const char* name, const void* data, int32_t size) {
    CChangingHandleCall call(handle, name);
    // Zero passes and reaches the property call with data as given.
    if (size < 0)
        VSM_HANDLE_FAIL(call, VSM_E_ARGUMENT);
    VSM_HANDLE_CHECK(call, call.Object().SetBlobProperty(PROP_DATA, data, size));
}

} // namespace HostData
