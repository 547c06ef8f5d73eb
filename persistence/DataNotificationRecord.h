#pragma once

#include "foundation/Id.h"

#include <cstdint>

// What a record is about, held as a character code in a 32-bit field.
enum DataNotificationType : int32_t {
    DATA_CREATE_START = 'C',
    DATA_CREATE_COMPLETE = 'F',
    DATA_UPDATE = 'U',
    DATA_DELETE = 'D',
    // Not set.
    DATA_TYPE_NONE = '?',
    // Types that only spool records carry; the host never sees them.
    DATA_SPOOL_MEDIA_FILE = 'M',
    DATA_SPOOL_MEDIA_INLINE = 'I',
    DATA_SPOOL_MEDIA_REMOVAL = '0',
};

// One change as the host will be told about it. The same six fields head data
// notifications, queued object changes and every spool record.
struct CDataNotificationRecord {
    // The object the record is about.
    CId m_objectId = CId::NoId();
    // Its internal class id, or CLSID_MEDIA for media.
    CId m_classId = CId::NoId();
    // Its parent; null for a project.
    CId m_parentId = CId::NoId();
    // For a media-available notification the asset owning the rendering.
    CId m_relatedId = CId::NoId();
    int32_t m_type = DATA_TYPE_NONE;
    // Media records: the render class; 0 otherwise.
    int32_t m_value = 0;
};
