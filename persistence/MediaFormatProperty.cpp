/*
 * Supplies the class id that identifies a media-format property.
 */
#include "persistence/MediaFormatProperty.h"

#include "foundation/PropertyClassIds.h"

const CId& CMediaFormatProperty::GetClassId() const {
    return CLSID_MEDIA_FORMAT_PROPERTY;
}
