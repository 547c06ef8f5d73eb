#pragma once

#include "persistence/SpoolObject.h"

#include <cstdint>

class CPersistentMemoryBuffer;
class CPersistentStore;

// Writes spool records to a byte store and reads them back. A record is a
// four-character tag, a 32-bit length L of what follows it, the head (four
// identifiers as hexadecimal texts and the value) and a body that depends on
// the tag; records are padded to an even length.
//
// Writing counts each record in the spool's header when the store is a spool
// file. A record is written whole or not at all: when it cannot be, the store
// is put back where the record would have started and the failure returned.
// Reading checks every length against the bytes that remain; a truncated or
// corrupt record leaves the record in memory unchanged.
class CSpoolObjAdaptor {
public:
    // The media marker that starts the inline media of "RAMM" and "DOWN" records.
    static constexpr char kMediaMarker[] = "ghkbkagmndbqs";
    static constexpr uint32_t kMediaMarkerLength = 13;
    // Bytes of the head after the length: four 36-byte identifiers and the value.
    static constexpr uint32_t kHeadLength = 148;
    // The steps a record's data store grows in.
    static constexpr int32_t kDataGrowth = 8192;

    // The store stays the caller's.
    explicit CSpoolObjAdaptor(CPersistentStore* store) : m_store(store) {}

    // Writes one record at the store's position: 0; VSM_E_NULL_POINTER for a
    // 'C' or 'U' record without data; VSM_E_FILE_NOT_FOUND or
    // VSM_E_NOT_ENOUGH_DATA when the media file of an 'I' record cannot be read
    // whole; VSM_E_MEDIA_WRITE when the store took fewer bytes than written;
    // VSM_E_UNKNOWN for a type that has no tag.
    int32_t WriteObject(const CSpoolObject& record);
    // Reads the head of the next record of any tag but "DOWN" and steps over
    // the rest: 0; VSM_E_UNKNOWN for another tag (the store then stands just
    // past it); VSM_E_NOT_ENOUGH_DATA for a truncated or corrupt record.
    int32_t ReadRecordHeader(CSpoolObject& out);
    // Reads a whole "DELE", "DENO", "DSKM" or "DOWN" record: 0, VSM_E_UNKNOWN
    // or VSM_E_NOT_ENOUGH_DATA as above. The data store of a "DOWN" record is
    // new and belongs to the caller.
    int32_t ReadRecord(CSpoolObject& out);
    // The same, but the data of a "DOWN" record is read into body (emptied
    // first), which out.m_data then names: it stays the caller's, and one
    // store serves a whole spool.
    int32_t ReadRecordInto(CSpoolObject& out, CPersistentMemoryBuffer& body);

    // Stream forms; the result of the last call is kept for callers that ask.
    CSpoolObjAdaptor& PutObject(const CSpoolObject& record);
    CSpoolObjAdaptor& operator<<(const CSpoolObject& record) { return PutObject(record); }
    CSpoolObjAdaptor& operator>>(CSpoolObject& out);
    CSpoolObjAdaptor& GetRecord(CSpoolObject& out);
    int32_t GetLastResult() const { return m_lastResult; }

private:
    // Reads into body, or into a new store when it is null.
    int32_t ReadWholeRecord(CSpoolObject& out, CPersistentMemoryBuffer* body);

    CPersistentStore* m_store;
    int32_t m_lastResult = 0;
};
