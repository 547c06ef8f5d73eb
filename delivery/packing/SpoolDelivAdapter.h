#pragma once

#include "delivery/packing/DeliveryScriptEntry.h"

#include <cstdint>
#include <string>

class CDeliveryObject;
class CPersistentStore;

// Tags of the delivery's spool and script records.
enum DeliveryRecordTag : uint32_t {
    DELIVERY_TAG_DELI = 0x44454C49, // a spool chunk
    DELIVERY_TAG_BEGI = 0x42454749, // the object inside a chunk
    DELIVERY_TAG_SCRI = 0x53435249, // a script entry still to do
    DELIVERY_TAG_MARK = 0x4D41524B, // a script entry done
};

// Reads and writes the records of a delivery's spool and script at a store's
// position. A spool chunk is "DELI", its length, the script entry of an object
// whose data travels separately, then "BEGI" and the stored object. A script
// entry is its tag, its length, five numbers, a flag and two texts.
//
// Every read is bounded by the record it reads: a length is checked against
// the bytes that remain before anything is read for it, and a text or object
// that reaches past its record fails the read (0x84140103).
class CSpoolDelivAdapter {
public:
    explicit CSpoolDelivAdapter(CPersistentStore* store) : m_store(store) {}

    // Writes the object's chunk; a spool file's record count rises by one.
    int32_t WriteObject(CDeliveryObject* object);
    // Reads the next chunk into the object: 0, or 0x84140103.
    int32_t ReadObject(CDeliveryObject* object);
    // The part of ReadObject after the tag.
    int32_t ReadDeliveryObject(CDeliveryObject* object);

    int32_t WriteScriptEntry(const DeliveryScriptEntry& entry, bool countRecord);
    // The next record: 0 for "SCRI", 0x88140127 for "MARK" (fields read in both
    // cases), 0x88140101 for any other record (a chunk whose object carries its
    // data inline), 0x84140103 for a record cut short. The store is left after
    // the whole record unless it was cut short.
    int32_t ReadScriptEntry(DeliveryScriptEntry& entry);

private:
    void WriteEntry(const DeliveryScriptEntry& entry);
    void CountRecord();

    CPersistentStore* m_store;
};

// A chunk tag as four printable characters for a log line ('?' for others).
std::string ChunkTagText(uint32_t tag);
