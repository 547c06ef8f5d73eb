#include "persistence/SpoolObjAdaptor.h"

#include "foundation/BigEndian.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/MediaClassId.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "foundation/StreamOperators.h"

#include <cstring>
#include <limits>
#include <memory>

namespace {

using vsm::be::FourCC;

constexpr uint32_t TAG_CCNO = FourCC("CCNO");
constexpr uint32_t TAG_CREA = FourCC("CREA");
constexpr uint32_t TAG_CSNO = FourCC("CSNO");
constexpr uint32_t TAG_DEFI = FourCC("DEFI");
constexpr uint32_t TAG_DELE = FourCC("DELE");
constexpr uint32_t TAG_DENO = FourCC("DENO");
constexpr uint32_t TAG_DOWN = FourCC("DOWN");
constexpr uint32_t TAG_DSKM = FourCC("DSKM");
constexpr uint32_t TAG_RAMM = FourCC("RAMM");
constexpr uint32_t TAG_UPDA = FourCC("UPDA");
constexpr uint32_t TAG_UPNO = FourCC("UPNO");

// A record starts with its tag and its length, both 32-bit, and is padded with
// at most one byte to an even length.
constexpr uint32_t kTagAndLengthBytes = 8;
constexpr uint32_t kMaxPadBytes = 1;

constexpr int32_t kStagingGrowth = 512;

// The record types and their tags, read both ways: every tag is read as its
// type, and a type is written with its tag marked `written` (the others come
// only from the other side; a type without one cannot be written).
struct TagOfType {
    uint32_t tag;
    int32_t type;
    bool written;
};

constexpr TagOfType kTagsOfTypes[] = {
    {TAG_CREA, DATA_CREATE_START, true},     {TAG_CSNO, DATA_CREATE_START, false},
    {TAG_CCNO, DATA_CREATE_COMPLETE, false}, {TAG_UPDA, DATA_UPDATE, true},
    {TAG_UPNO, DATA_UPDATE, false},          {TAG_DELE, DATA_DELETE, true},
    {TAG_DENO, DATA_DELETE, false},          {TAG_DEFI, DATA_SPOOL_MEDIA_REMOVAL, true},
    {TAG_DSKM, DATA_SPOOL_MEDIA_FILE, true}, {TAG_RAMM, DATA_SPOOL_MEDIA_INLINE, true},
};

// The type a tag is read as; DATA_TYPE_NONE for tags without one.
int32_t TypeOfTag(uint32_t tag) {
    for (const TagOfType& entry : kTagsOfTypes)
        if (entry.tag == tag)
            return entry.type;
    return DATA_TYPE_NONE;
}

// The tag a type is written with; 0 for types that are never written.
uint32_t TagForWriting(int32_t type) {
    for (const TagOfType& entry : kTagsOfTypes)
        if (entry.type == type && entry.written)
            return entry.tag;
    return 0;
}

// Reads the pieces of a record; each gives false once the store has failed
// (a value or a length ran past the end of the data).
bool ReadU32(CPersistentStore& store, uint32_t& value) {
    store >> value;
    return !store.IsFailed();
}

bool ReadText(CPersistentStore& store, std::string& text) {
    store >> text;
    return !store.IsFailed();
}

// Unlike ReadIdHexText, a text that is not an identifier fails the record. An
// identifier's text is 32 characters: a text up to twice that is read on the
// stack, with no string made for it.
bool ReadIdText(CPersistentStore& store, CId& id) {
    constexpr uint32_t kShortText = 64;
    uint32_t length = 0;
    if (!ReadU32(store, length) || !store.CheckRemaining(length))
        return false;
    char shortText[kShortText + 1];
    std::string longText;
    char* text = shortText;
    if (length > kShortText) {
        longText.assign(length, '\0');
        text = longText.data();
    }
    if (!store.ReadExactly(text, length))
        return false;
    // As a string's text: it ends at its first null character.
    text[length] = '\0';
    CId parsed;
    if (!parsed.FromHexString(text))
        return false;
    id = parsed;
    return true;
}

bool ReadHead(CPersistentStore& store, CDataNotificationRecord& head) {
    uint32_t value = 0;
    if (!ReadIdText(store, head.m_objectId) || !ReadIdText(store, head.m_classId) ||
        !ReadIdText(store, head.m_parentId) || !ReadIdText(store, head.m_relatedId) ||
        !ReadU32(store, value))
        return false;
    head.m_value = static_cast<int32_t>(value);
    return true;
}

// Moves to the next even position when the store stands on an odd one.
void SkipPad(CPersistentStore& store) {
    const int32_t position = store.GetPosition();
    if (position % 2 != 0)
        store.SetPosition(position + 1);
}

// Moves past the rest of a record whose content of `length` bytes started at
// `start`, and past its pad byte. A missing pad after the last record leaves
// the store at the end of its data, where a reader stops anyway.
void SkipRecordRest(CPersistentStore& store, int32_t start, uint32_t length) {
    store.SetPosition(static_cast<int32_t>(int64_t(start) + length + (length % 2)));
}

// Reads a whole media file for an inline-media record.
int32_t ReadMediaFile(const std::string& path, CPersistentMemoryBuffer& bytes) {
    if (!CPersistentFile::FileExists(path))
        return VSM_E_FILE_NOT_FOUND;
    CPersistentFile file(path, false);
    const int32_t size = file.GetSize();
    if (!file.IsOpen())
        return VSM_E_FILE_NOT_FOUND;
    if (size < 0)
        return VSM_E_NOT_ENOUGH_DATA;
    if (size == 0)
        return 0;
    const unsigned int copied = bytes.Write(&file, static_cast<unsigned int>(size));
    if (copied != static_cast<unsigned int>(size)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Bytes read = " << copied << ".  Bytes expected = " << size);
        return VSM_E_NOT_ENOUGH_DATA;
    }
    return 0;
}

} // namespace

int32_t CSpoolObjAdaptor::WriteObject(const CSpoolObject& record) {
    CLogScope scope(LOG_SOURCE_API, "CSpoolObjAdaptor::WriteObject");
    const uint32_t tag = TagForWriting(record.m_type);
    if (tag == 0)
        return VSM_E_UNKNOWN;
    if (!m_store)
        return VSM_E_NULL_POINTER;

    const bool objectBody = tag == TAG_CREA || tag == TAG_UPDA;
    if (objectBody && !record.m_data) {
        VSM_LOG(LOG_LEVEL_ERROR, "Attempt to create/update object without stream!");
        return VSM_E_NULL_POINTER;
    }

    // Everything but the bulk bytes is staged first, so that the length is
    // known before anything reaches the store and a record that cannot be
    // completed leaves nothing behind.
    CPersistentMemoryBuffer staging(kStagingGrowth);
    staging << tag << uint32_t(0);
    WriteIdHexText(staging, record.m_objectId);
    WriteIdHexText(staging, record.m_classId);
    WriteIdHexText(staging, record.m_parentId);
    WriteIdHexText(staging, record.m_relatedId);
    staging << record.m_value;

    CPersistentMemoryBuffer* bulk = nullptr;
    CPersistentMemoryBuffer media(kDataGrowth);
    if (objectBody) {
        staging << record.m_name << record.m_comment;
        WriteDateText(staging, record.m_creationTime);
        WriteDateText(staging, record.m_modificationTime);
        WriteIdHexText(staging, record.m_productId);
        WriteIdHexText(staging, record.m_dataType);
        staging << static_cast<uint32_t>(record.m_data->GetSize());
        bulk = record.m_data;
    } else if (tag == TAG_DSKM) {
        staging << record.m_mediaFileName << record.m_flags << record.m_mediaFilePath
                << record.m_cacheFileName;
    } else if (tag == TAG_RAMM) {
        if (const int32_t result = ReadMediaFile(record.m_mediaFilePath, media); result != 0)
            return result;
        staging << record.m_name << record.m_comment;
        WriteDateText(staging, record.m_creationTime);
        WriteDateText(staging, record.m_modificationTime);
        WriteIdHexText(staging, record.m_productId);
        WriteIdHexText(staging, CId::NoId());
        const uint64_t count = uint64_t(kMediaMarkerLength) + 4 + record.m_mediaFileName.size() +
                               static_cast<uint64_t>(media.GetSize());
        if (count > std::numeric_limits<int32_t>::max())
            return VSM_E_MEDIA_WRITE;
        staging << static_cast<uint32_t>(count);
        staging.Write(kMediaMarker, 1, kMediaMarkerLength);
        staging << record.m_mediaFileName;
        bulk = &media;
    }

    const uint32_t bulkSize = bulk ? static_cast<uint32_t>(bulk->GetSize()) : 0;
    const uint64_t length = uint64_t(staging.GetSize()) - kTagAndLengthBytes + bulkSize;
    // The whole record, tag, length and pad byte included, must stay within
    // what a store's 32-bit position reaches.
    if (staging.IsFailed() || !staging.GetBuffer() ||
        length > uint64_t(std::numeric_limits<int32_t>::max()) - kTagAndLengthBytes - kMaxPadBytes)
        return VSM_E_MEDIA_WRITE;
    auto* bytes = static_cast<unsigned char*>(staging.GetBuffer());
    vsm::be::Put32(bytes + sizeof tag, static_cast<uint32_t>(length));

    const int32_t start = m_store->GetPosition();
    bool whole =
        m_store->Write(bytes, 1, staging.GetSize()) == static_cast<unsigned int>(staging.GetSize());
    if (whole && bulkSize > 0) {
        const int32_t position = bulk->GetPosition();
        bulk->SetPosition(0);
        const unsigned int copied = m_store->Write(bulk, bulkSize);
        bulk->SetPosition(position);
        if (copied != bulkSize) {
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Bytes read = " << copied << ".  Bytes expected = " << bulkSize);
            whole = false;
        }
    }
    if (whole && m_store->GetPosition() % 2 != 0)
        whole = m_store->Write("", 1, 1) == 1;
    if (!whole) {
        m_store->SetPosition(start);
        // A memory store keeps its furthest byte; the half record must go.
        if (auto* memory = dynamic_cast<CPersistentMemoryBuffer*>(m_store))
            memory->Truncate(start);
        return VSM_E_MEDIA_WRITE;
    }
    if (auto* spool = dynamic_cast<CSpoolFile*>(m_store))
        spool->IncrementRecordCount();
    return 0;
}

int32_t CSpoolObjAdaptor::ReadRecordHeader(CSpoolObject& out) {
    if (!m_store)
        return VSM_E_NULL_POINTER;
    uint32_t tag = 0;
    if (!ReadU32(*m_store, tag))
        return VSM_E_NOT_ENOUGH_DATA;
    const int32_t type = TypeOfTag(tag);
    if (type == DATA_TYPE_NONE)
        return VSM_E_UNKNOWN;
    uint32_t length = 0;
    if (!ReadU32(*m_store, length) || length < kHeadLength || !m_store->CheckRemaining(length))
        return VSM_E_NOT_ENOUGH_DATA;
    const int32_t start = m_store->GetPosition();
    CDataNotificationRecord head;
    if (!ReadHead(*m_store, head) || m_store->GetPosition() - start > int64_t(length))
        return VSM_E_NOT_ENOUGH_DATA;
    SkipRecordRest(*m_store, start, length);
    head.m_type = type;
    static_cast<CDataNotificationRecord&>(out) = head;
    return 0;
}

int32_t CSpoolObjAdaptor::ReadRecord(CSpoolObject& out) {
    return ReadWholeRecord(out, nullptr);
}

int32_t CSpoolObjAdaptor::ReadRecordInto(CSpoolObject& out, CPersistentMemoryBuffer& body) {
    return ReadWholeRecord(out, &body);
}

int32_t CSpoolObjAdaptor::ReadWholeRecord(CSpoolObject& out, CPersistentMemoryBuffer* body) {
    if (!m_store)
        return VSM_E_NULL_POINTER;
    uint32_t tag = 0;
    if (!ReadU32(*m_store, tag))
        return VSM_E_NOT_ENOUGH_DATA;

    if (tag == TAG_DELE || tag == TAG_DENO || tag == TAG_DSKM) {
        uint32_t length = 0;
        if (!ReadU32(*m_store, length) || length < kHeadLength || !m_store->CheckRemaining(length))
            return VSM_E_NOT_ENOUGH_DATA;
        const int32_t start = m_store->GetPosition();
        CSpoolObject record = out;
        if (!ReadHead(*m_store, record))
            return VSM_E_NOT_ENOUGH_DATA;
        if (tag == TAG_DSKM) {
            record.m_type = DATA_SPOOL_MEDIA_FILE;
            if (!ReadText(*m_store, record.m_mediaFileName) || !ReadU32(*m_store, record.m_flags) ||
                !ReadText(*m_store, record.m_mediaFilePath) ||
                !ReadText(*m_store, record.m_cacheFileName))
                return VSM_E_NOT_ENOUGH_DATA;
        } else {
            record.m_type = DATA_DELETE;
        }
        // The fields must lie inside the record's stated length.
        if (m_store->GetPosition() - start > int64_t(length))
            return VSM_E_NOT_ENOUGH_DATA;
        record.m_data = nullptr;
        out = record;
        SkipRecordRest(*m_store, start, length);
        return 0;
    }

    if (tag != TAG_DOWN)
        return VSM_E_UNKNOWN;

    uint32_t ignoredLength = 0;
    CSpoolObject record = out;
    uint32_t count = 0;
    if (!ReadU32(*m_store, ignoredLength) || !ReadIdText(*m_store, record.m_objectId) ||
        !ReadIdText(*m_store, record.m_classId) || !ReadIdText(*m_store, record.m_parentId) ||
        !ReadU32(*m_store, count) || !m_store->CheckRemaining(count))
        return VSM_E_NOT_ENOUGH_DATA;

    if (record.m_classId == CLSID_MEDIA && count > kMediaMarkerLength) {
        const int32_t markerAt = m_store->GetPosition();
        char marker[kMediaMarkerLength];
        if (!m_store->ReadExactly(marker, kMediaMarkerLength))
            return VSM_E_NOT_ENOUGH_DATA;
        if (std::memcmp(marker, kMediaMarker, kMediaMarkerLength) == 0) {
            uint32_t nameLength = 0;
            // The name must fit in what the count leaves after the marker.
            if (!ReadU32(*m_store, nameLength) || count - kMediaMarkerLength < 4 ||
                nameLength > count - kMediaMarkerLength - 4)
                return VSM_E_NOT_ENOUGH_DATA;
            std::string name(nameLength, '\0');
            if (!m_store->ReadExactly(name.data(), nameLength))
                return VSM_E_NOT_ENOUGH_DATA;
            record.m_flags = CSpoolObject::kInlineMidiFlag;
            record.m_classId = CLSID_MEDIA;
            record.m_mediaFileName = std::move(name);
            count -= nameLength + kMediaMarkerLength + 4;
        } else {
            m_store->SetPosition(markerAt);
        }
    }

    std::unique_ptr<CPersistentMemoryBuffer> made;
    CPersistentMemoryBuffer* data = body;
    if (data) {
        data->ResetPosition();
        data->Truncate(0);
    } else {
        made = std::make_unique<CPersistentMemoryBuffer>(kDataGrowth);
        data = made.get();
    }
    if (count > 0 && data->Write(m_store, count) != count)
        return VSM_E_NOT_ENOUGH_DATA;
    data->SetPosition(0);
    record.m_data = made ? made.release() : data;
    out = record;
    SkipPad(*m_store);
    return 0;
}

CSpoolObjAdaptor& CSpoolObjAdaptor::PutObject(const CSpoolObject& record) {
    m_lastResult = WriteObject(record);
    return *this;
}

CSpoolObjAdaptor& CSpoolObjAdaptor::operator>>(CSpoolObject& out) {
    m_lastResult = ReadRecordHeader(out);
    return *this;
}

CSpoolObjAdaptor& CSpoolObjAdaptor::GetRecord(CSpoolObject& out) {
    m_lastResult = ReadRecord(out);
    return *this;
}
