/*
 * Writes and parses tagged records, each with its length, at the current position of a store.
 * Writers put down a zero length, write the body, then go back to fill the length in and return to
 * the end. ReadObject copies a whole chunk into memory and loads the object from that copy, while
 * ReadScriptEntry reads the fields straight from the store and then jumps to the end of the
 * record. Positions are 32-bit, which limits how far a spool can grow.
 */
#include "delivery/packing/SpoolDelivAdapter.h"

#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryWork.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"

#include <cstdlib>

std::string ChunkTagText(uint32_t tag) {
    std::string text;
    // The highest byte comes first, so 0x44454C49 reads "DELI".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(tag >> shift);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

namespace {

bool IsEntryTag(uint32_t tag) {
    return tag == DELIVERY_TAG_SCRI || tag == DELIVERY_TAG_MARK;
}

// The fields of an entry after its tag and length, read only when they all lie
// before end.
bool ReadEntryFields(CPersistentStore& store, int64_t end, DeliveryScriptEntry& entry) {
    // Filled apart from the caller's entry, which stays untouched when a check fails halfway.
    DeliveryScriptEntry read;
    store >> read.zlibSaving >> read.losslessSaving >> read.inlineBytes >> read.storedSize >>
        read.size >> read.inTempFile;
    if (store.IsFailed() || store.GetPosition() > end)
        return false;
    // Each text must fit what is left of its record.
    for (std::string* text : {&read.path, &read.digestText}) {
        uint32_t length = 0;
        store >> length;
        // Checked before the resize, so a damaged length allocates nothing, and in 64 bits, so the
        // sum cannot wrap. With the position at 44 and end at 100, a text of 56 bytes fits and one
        // of 57 fails.
        if (store.IsFailed() || store.GetPosition() + int64_t{length} > end)
            return false;
        text->resize(length);
        if (!store.ReadExactly(text->data(), length))
            return false;
    }
    // WriteEntry leaves out an unknown kind, so a record that ends right after its texts is
    // complete.
    if (store.GetPosition() < end) {
        store >> read.kind;
        if (store.IsFailed())
            return false;
    }
    entry = std::move(read);
    return true;
}

} // namespace

void CSpoolDelivAdapter::CountRecord() {
    // Only a CSpoolFile keeps a count; for another kind of store this does nothing.
    if (auto* spool = dynamic_cast<CSpoolFile*>(m_store))
        spool->IncrementRecordCount();
}

int32_t CSpoolDelivAdapter::WriteObject(CDeliveryObject* object) {
    // Chunk offsets are 32-bit: a spool past 2 GiB takes no further chunk.
    const int32_t start = m_store->GetPosition();
    if (start < 0)
        return VSM_E_UNKNOWN;
    *m_store << static_cast<uint32_t>(DELIVERY_TAG_DELI) << uint32_t{0};
    if (object->HasExternalData()) {
        DeliveryScriptEntry entry;
        object->FillScriptEntry(entry);
        // Set after FillScriptEntry, so these two values hold whatever it filled in.
        entry.path = object->GetDataName();
        entry.inTempFile = 0;
        WriteEntry(entry);
    }
    *m_store << static_cast<uint32_t>(DELIVERY_TAG_BEGI);
    object->SaveToStore(m_store);
    const int32_t end = m_store->GetPosition();
    if (end < 0)
        return VSM_E_UNKNOWN; // left uncounted: readers never reach it
    // The length lies 4 bytes in, behind the tag, and excludes the 8 bytes of tag and length: a
    // chunk from 100 to 160 stores 52.
    m_store->SetPosition(start + 4);
    *m_store << static_cast<uint32_t>(end - start - 8);
    m_store->SetPosition(end);
    if (m_store->IsFailed())
        return VSM_E_UNKNOWN;
    // Counted last, so a chunk that failed to write is not in the count.
    CountRecord();
    return VSM_OK;
}

int32_t CSpoolDelivAdapter::ReadObject(CDeliveryObject* object) {
    CLogScope scope(LOG_SOURCE_UTIL, "CSpoolDelivAdapter::ReadObject");
    const int32_t at = m_store->GetPosition();
    uint32_t tag = 0;
    *m_store >> tag;
    if (m_store->IsFailed() || tag != DELIVERY_TAG_DELI) {
        VSM_LOG(LOG_LEVEL_ERROR, "Unknown chunk id '" << ChunkTagText(tag) << "' at offset " << at);
        return VSM_E_UNKNOWN;
    }
    return ReadDeliveryObject(object);
}

int32_t CSpoolDelivAdapter::ReadDeliveryObject(CDeliveryObject* object) {
    uint32_t length = 0;
    *m_store >> length;
    // Tested before the allocation, since a damaged length could ask for almost 4 GiB.
    if (m_store->IsFailed() || !m_store->CheckRemaining(length))
        return VSM_E_UNKNOWN;
    // The chunk alone: nothing in it can reach into the next.
    void* block = std::malloc(length > 0 ? length : 1);
    // An empty chunk asks for one byte, because malloc(0) may return null and would pass for a
    // lack of memory here.
    if (!block)
        return VSM_E_OUT_OF_MEMORY;
    CPersistentMemoryBuffer chunk(block, length);
    if (!m_store->ReadExactly(block, length))
        return VSM_E_UNKNOWN;

    uint32_t tag = 0;
    chunk >> tag;
    // An entry in front of the object is stepped over unread; ReadScriptEntry is what reads it.
    if (IsEntryTag(tag)) {
        uint32_t entryLength = 0;
        chunk >> entryLength;
        if (chunk.IsFailed() || !chunk.CheckRemaining(entryLength))
            return VSM_E_UNKNOWN;
        chunk.SetPosition(chunk.GetPosition() + static_cast<int32_t>(entryLength));
        chunk >> tag;
    }
    if (chunk.IsFailed() || tag != DELIVERY_TAG_BEGI)
        return VSM_E_UNKNOWN;
    int32_t status = -1;
    try {
        CPersistent::LoadFromStore(object, &chunk, &status);
    } catch (...) {
        return VSM_E_UNKNOWN; // a property the object cannot take
    }
    return status == CPersistent::kStatusOk && !chunk.IsFailed() ? VSM_OK : VSM_E_UNKNOWN;
}

// Reports no failure itself: WriteObject and WriteScriptEntry test the store afterwards.
void CSpoolDelivAdapter::WriteEntry(const DeliveryScriptEntry& entry) {
    const int32_t start = m_store->GetPosition();
    *m_store << static_cast<uint32_t>(DELIVERY_TAG_SCRI) << uint32_t{0} << entry.zlibSaving
             << entry.losslessSaving << entry.inlineBytes << entry.storedSize << entry.size
             << entry.inTempFile << entry.path << entry.digestText;
    if (entry.kind != DELIVERY_KIND_UNKNOWN)
        *m_store << entry.kind;
    const int32_t end = m_store->GetPosition();
    m_store->SetPosition(start + 4);
    *m_store << static_cast<uint32_t>(end - start - 8);
    m_store->SetPosition(end);
}

int32_t CSpoolDelivAdapter::WriteScriptEntry(const DeliveryScriptEntry& entry, bool countRecord) {
    WriteEntry(entry);
    if (m_store->IsFailed())
        return VSM_E_UNKNOWN;
    if (countRecord)
        CountRecord();
    return VSM_OK;
}

int32_t CSpoolDelivAdapter::ReadScriptEntry(DeliveryScriptEntry& entry) {
    uint32_t tag = 0, length = 0;
    *m_store >> tag >> length;
    if (m_store->IsFailed() || !m_store->CheckRemaining(length))
        return VSM_E_UNKNOWN;
    const int64_t mark = m_store->GetPosition();
    const int64_t end = mark + length;
    int64_t entryEnd = end;
    // A chunk may open with an entry of its own, whose tag then replaces the chunk's. The 8 bytes
    // are what that inner tag and length take. If the chunk's body runs from 8 to 108 and its
    // entry is 60 long, the fields must end by 76, while end stays at 108.
    if (tag == DELIVERY_TAG_DELI && length >= 8) {
        uint32_t entryLength = 0;
        *m_store >> tag >> entryLength;
        if (IsEntryTag(tag)) {
            if (m_store->IsFailed() || int64_t{entryLength} > end - m_store->GetPosition())
                return VSM_E_UNKNOWN;
            entryEnd = m_store->GetPosition() + entryLength;
        }
    }
    // Kept for a chunk that starts with its object instead of an entry; the caller's entry is then
    // unchanged.
    int32_t result = VSM_E_OBJECT_NOT_FOUND;
    if (IsEntryTag(tag)) {
        if (!ReadEntryFields(*m_store, entryEnd, entry))
            return VSM_E_UNKNOWN;
        result = tag == DELIVERY_TAG_SCRI ? VSM_OK : DELIVERY_ENTRY_MARKED;
    }
    // Passes over whatever was not read, such as the object behind an entry, so the next call
    // starts at a record's tag.
    m_store->SetPosition(static_cast<int32_t>(end));
    return result;
}
