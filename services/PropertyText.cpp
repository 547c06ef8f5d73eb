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
        std::string text = property->GetString(&object);
        // A stream may carry a NUL inside a text: what follows it was never
        // part of the text the host reads, nor of what a post writes.
        if (const size_t end = text.find('\0'); end != std::string::npos)
            text.resize(end);
        return text;
    } catch (const CVsmException&) {
        return std::string();
    }
}
