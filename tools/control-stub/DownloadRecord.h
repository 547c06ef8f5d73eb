#pragma once

#include "foundation/BigEndian.h"
#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"

#include <cstdint>

// A "DOWN" record, which the library only reads, as the control application's
// download writes it: the tag, the length of what follows it (the pad byte
// left out), object, class and parent id as hexadecimal texts, the byte count,
// the bytes, and a pad byte to an even length. Appended at the store's
// position; the caller counts it in the spool's header. Header-only, so that
// the stand-in (control build) and the benchmarks (library build) share it.
inline void WriteDownloadRecord(CPersistentStore& store, const CId& objectId, const CId& classId,
                                const CId& parentId, const void* bytes, uint32_t size) {
    constexpr int32_t kTagAndLength = 8;
    CPersistentMemoryBuffer record(512);
    record.Write("DOWN", 1, 4);
    record << uint32_t(0);
    WriteIdHexText(record, objectId);
    WriteIdHexText(record, classId);
    WriteIdHexText(record, parentId);
    record << size;
    record.Write(bytes, 1, size);
    vsm::be::Put32(static_cast<unsigned char*>(record.GetBuffer()) + 4,
                   static_cast<uint32_t>(record.GetSize() - kTagAndLength));
    if (record.GetSize() % 2 != 0)
        record.Write("", 1, 1);
    store.Write(record.GetBuffer(), 1, static_cast<unsigned>(record.GetSize()));
}
