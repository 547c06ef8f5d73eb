#pragma once

#include "persistence/DataNotificationRecord.h"

#include <ctime>
#include <string>

class CPersistentMemoryBuffer;

// One record of a spool file in memory: the head, then the fields that object
// and media records carry. Which fields a record uses depends on its type:
//  - object records ('C', 'U', 'D'): name, comment, both date-times, flags
//    (asset flags), product id (creator), data type (custom objects) and, for
//    'C' and 'U', the object stream in m_data;
//  - media in a file ('M'): media file name, path and cache file name, flags
//    (1 for a flagged asset);
//  - media in memory ('I'): both date-times (the media's), product id (the
//    host's), media file name and path;
//  - media read from a download: flags 'MIDI' and the media bytes in m_data
//    when they arrived inline.
// A record does not own m_data: whoever filled it (or the queue that took the
// record over) frees it.
struct CSpoolObject : CDataNotificationRecord {
    static constexpr uint32_t kInlineMidiFlag = 0x4D494449; // 'MIDI'

    std::string m_name;
    std::string m_comment;
    std::string m_mediaFileName;
    std::string m_mediaFilePath;
    std::string m_cacheFileName;
    std::tm m_creationTime{};
    std::tm m_modificationTime{};
    uint32_t m_flags = 0;
    CId m_productId = CId::NoId();
    CId m_dataType = CId::NoId();
    CPersistentMemoryBuffer* m_data = nullptr;
};
