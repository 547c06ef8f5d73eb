#include "services/PropertyText.h"

#include "foundation/VsmException.h"
#include "persistence/Persistent.h"
#include "persistence/Property.h"

std::string ReadTextProperty(CPersistent& object, int32_t propertyId) {
    // Read from the property itself: the copy GetStringProperty hands out
    // would cost a heap block per text, and a post reads two per object.
    CProperty* property = object.FindProperty(propertyId);
    if (!property)
        return std::string();
    try {
        return property->GetString(&object);
    } catch (const CVsmException&) {
        return std::string();
    }
}
