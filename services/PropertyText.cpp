#include "services/PropertyText.h"

#include "foundation/Memory.h"
#include "persistence/Persistent.h"

std::string ReadTextProperty(CPersistent& object, int32_t propertyId) {
    char* value = nullptr;
    object.CPersistent::GetStringProperty(propertyId, &value);
    std::string text = value ? value : "";
    VsmDeallocate(value);
    return text;
}
