#pragma once

#include "foundation/VesmarId.h"

#include <cstdint>

class CVsmObject;

// The five operations on a host's own data (type id and byte block) that
// extendable objects and custom objects both offer; each takes the calling
// method's Class::Method name for its log scope and failures.
namespace HostData {

int32_t GetDataSize(const CVsmObject& handle, const char* name);
CVesmarId GetDataType(const CVsmObject& handle, const char* name);
void SetDataType(CVsmObject& handle, const char* name, const CVesmarId& dataType);
void GetData(const CVsmObject& handle, const char* name, void* buffer, int32_t& size);
void SetData(CVsmObject& handle, const char* name, const void* data, int32_t size);

} // namespace HostData
