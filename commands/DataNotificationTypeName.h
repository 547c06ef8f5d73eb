#pragma once

#include "persistence/DataNotificationRecord.h"

#include <cstdint>

// The name of one of the four record types the host is told about, for the
// log; null for any other value.
inline const char* DataNotificationTypeName(int32_t type) {
    switch (type) {
    case DATA_CREATE_START:
        return "DATA_CREATE_START";
    case DATA_CREATE_COMPLETE:
        return "DATA_CREATE_COMPLETE";
    case DATA_UPDATE:
        return "DATA_UPDATE";
    case DATA_DELETE:
        return "DATA_DELETE";
    default:
        return nullptr;
    }
}
