/*
 * Stores a block of bytes in memory or, for the ids listed in the callback tables, in a temporary
 * file. Loading and SetBlob fill the value, GetBlob and DoSave read it back, and each first asks
 * whether the id is a spilled one. m_size is the length of the value in both forms, while the
 * class bits record which allocator the memory block came from. Setters obtain the new block or
 * file before they give up the old one, and mark the property modified only once the value is
 * stored.
 */
#include "persistence/BlobProperty.h"

#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/ByteReader.h"
#include "persistence/FileCopy.h"
#include "persistence/PropertyArena.h"
#include "persistence/PropertyErrors.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

using vsm::platform::UniqueFd;
using vsm::propertyfiles::CCopyBuffer;

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

} // namespace

CBlobProperty::CBlobProperty() : CProperty(kTypeCode) {}

// Either form of storage may be held, or none, so both are released. The spill file belongs to
// this property and goes with it.
CBlobProperty::~CBlobProperty() {
    FreeData();
    DeleteSpillFile();
}

// Must list the same ids as SetCallbacks: GetBlob looks here, but IsSpilledId looks only in the
// set table. An id in just one of them would be written in one form and read in the other.
const CPropertyCallbackTable<CBlobProperty::GetCallback>& CBlobProperty::GetCallbacks() {
    static const CPropertyCallbackTable<GetCallback> table{
        {PROP_DATA, &CBlobProperty::OnGetCustomData},
#ifdef VSM_CONTROL_BUILD
        {PROP_SPILLED_BLOB_44, &CBlobProperty::OnGetCustomData},
#endif
    };
    return table;
}

const CPropertyCallbackTable<CBlobProperty::SetCallback>& CBlobProperty::SetCallbacks() {
    static const CPropertyCallbackTable<SetCallback> table{
        {PROP_DATA, &CBlobProperty::OnSetCustomData},
#ifdef VSM_CONTROL_BUILD
        {PROP_SPILLED_BLOB_44, &CBlobProperty::OnSetCustomData},
#endif
    };
    return table;
}

bool CBlobProperty::IsSpilledId(int32_t id) {
    return SetCallbacks().Find(id) != nullptr;
}

const CId& CBlobProperty::GetClassId() const {
    return CLSID_BLOB_PROPERTY;
}

// Releases the block with the counterpart of the allocator that gave it. An arena block is only
// forgotten, since its memory goes with the bag's block. m_size is left alone, so the caller has
// to set it if the value changes.
void CBlobProperty::FreeData() {
    if (GetClassBits() == kDataFromNew)
        ::operator delete(m_data);
    else if (GetClassBits() != kDataInArena)
        VsmDeallocate(m_data);
    // Zero stands for a block from VsmAllocate, which is what Reserve stores right after this
    // call.
    SetClassBits(0);
    m_data = nullptr;
    m_capacity = 0;
}

// Sets the class bits but not m_data; the caller stores the pointer. The blob must hold no block
// at this point, because the callers overwrite m_data without freeing it.
void* CBlobProperty::LoadBlock(uint32_t size) {
    // Most loaded blobs are a few bytes (an object's references to custom
    // objects): beside the property in its bag's block while the bag is read.
    if (void* room = CPropertyArena::AllocateBeside(this, size)) {
        SetClassBits(kDataInArena);
        return room;
    }
    // The value's bytes are read over every byte: no zeroing first.
    void* block = ::operator new(size, std::nothrow);
    if (block)
        SetClassBits(kDataFromNew);
    return block;
}

void CBlobProperty::DeleteSpillFile() {
    vsm::propertyfiles::RemoveFile(m_blobFilePath);
    m_blobFilePath.clear();
}

// Does not carry the old bytes over to a new block. With a capacity of 100, a request for 40 keeps
// the block and the capacity of 100, while a request for 120 replaces it with one of exactly 120.
bool CBlobProperty::Reserve(int32_t size) {
    // The test of m_data matters for a size of 0: without a block the capacity is 0 too, and the
    // comparison alone would report room that does not exist.
    if (m_data && m_capacity >= size)
        return true;
    // The new block comes first, so a refusal leaves the old value whole. A size
    // of 0 gets no block: an empty value fits only a block the blob already has.
    void* block = VsmAllocate(size);
    if (!block)
        return false;
    // Also clears the class bits, so that the new block is later released by VsmDeallocate even if
    // the old one came from a load.
    FreeData();
    m_data = block;
    m_capacity = size;
    return true;
}

// Reads the length and then the bytes, into memory or into a new spill file. Failures of the
// in-memory form mark the load as failed or leave the store failed; those of the spilled form
// throw.
void CBlobProperty::DoLoad(CPersistentStore* store, uint16_t) {
    uint32_t n = 0;
    *store >> n;
    if (store->IsFailed()) {
        MarkLoadFailed();
        return;
    }

    if (!IsSpilledId(GetId())) {
        if (n == 0)
            return;
        // A length the stream cannot hold fails the store; nothing is allocated.
        if (!store->CheckRemaining(n))
            return;
        m_data = LoadBlock(n);
        if (!m_data || !store->ReadExactly(m_data, n)) {
            // Without memory the payload is stepped over and the blob stays empty.
            if (!m_data)
                store->SetPosition(store->GetPosition() + static_cast<int32_t>(n));
            // Drops a partly read value as well, so the blob ends up empty and never holds half
            // its bytes.
            FreeData();
            MarkLoadFailed();
            return;
        }
        m_capacity = m_size = static_cast<int32_t>(n);
        return;
    }

    CLogScope scope(LOG_SOURCE_API, "CBlobProperty::DoLoad");
    const std::string path = vsm::propertyfiles::NewTempFile();
    // An empty path yields an invalid descriptor, so a missing name and a failed open share the
    // error branch below.
    UniqueFd file = path.empty() ? UniqueFd() : vsm::propertyfiles::OpenForWriting(path);
    if (!file.valid()) {
        vsm::propertyfiles::RemoveFile(path);
        vsm::propertyerror::LogAndThrow(vsm::propertyerror::kUnknown, GetClassId(), __LINE__,
                                        "CBlobProperty::DoLoad",
                                        "DoLoad failed!  Couldn't create " + Quoted(path));
    }
    CCopyBuffer buffer;
    if (!buffer) {
        file.close();
        vsm::propertyfiles::RemoveFile(path);
        vsm::propertyerror::LogAndThrow(
            vsm::propertyerror::kNoMemory, GetClassId(), __LINE__, "CBlobProperty::DoLoad",
            "DoLoad failed!  Couldn't allocate " +
                std::to_string(vsm::propertyfiles::kCopyChunkSize) + " bytes for temp buffer.");
    }
    uint32_t left = vsm::propertyfiles::CopyStoreToFile(store, file.get(), n, buffer.Get());
    // A write error may show up only on closing. The whole value then counts as uncopied: with n =
    // 5000 and nothing left, a failed close reports 5000 of 5000. If the copy itself fell short,
    // its own remainder is kept.
    if (!file.close() && left == 0)
        left = n;
    if (left > 0) {
        vsm::propertyfiles::RemoveFile(path);
        vsm::propertyerror::LogAndThrow(vsm::propertyerror::kUnknown, GetClassId(), __LINE__,
                                        "CBlobProperty::DoLoad",
                                        "DoLoad failed!  " + std::to_string(left) + " of " +
                                            std::to_string(n) + " bytes left uncopied.");
    }
    // The path is taken over only once the file is complete and closed; until then each failure
    // branch removes the file itself.
    m_blobFilePath = path;
    m_capacity = m_size = static_cast<int32_t>(n);
}

// The quick way to load, from bytes already in memory. False means the record was not taken and
// DoLoad has to read it, so the blob must be left empty.
bool CBlobProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    if (IsSpilledId(GetId()))
        return false;
    const size_t start = bytes.GetPosition();
    uint32_t n = 0;
    if (!bytes.Read(n))
        return false;
    if (n == 0)
        return true;
    // Sizes are kept as int32, so a length above 2147483647 is refused before any bytes are taken.
    // A length of 0x80000000, for example, gives a null payload and ends in the fallback below.
    const uint8_t* payload =
        n <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? bytes.Take(n) : nullptr;
    // DoLoad decides what a length beyond the bytes, or a block that cannot
    // be had, leaves.
    m_data = payload ? LoadBlock(n) : nullptr;
    if (!m_data) {
        FreeData();
        // Back to before the length, because DoLoad reads the record from there.
        bytes.SetPosition(start);
        return false;
    }
    std::memcpy(m_data, payload, n);
    m_capacity = m_size = static_cast<int32_t>(n);
    return true;
}

// Writes two numbers before the bytes. The first counts the size field as well: a blob of 10 bytes
// is saved as 14, 10 and then its bytes. DoLoad starts reading at the second number.
void CBlobProperty::DoSave(CPersistentStore* store) {
    if (!IsSpilledId(GetId())) {
        // Only bytes the blob holds are announced.
        const int32_t size = m_data ? m_size : 0;
        *store << static_cast<uint32_t>(size + 4) << static_cast<uint32_t>(size);
        if (size > 0)
            store->Write(m_data, 1, static_cast<unsigned int>(size));
        return;
    }

    *store << static_cast<uint32_t>(m_size + 4) << static_cast<uint32_t>(m_size);
    CLogScope scope(LOG_SOURCE_API, "CBlobProperty::DoSave");
    // A spilled value has no copy in memory to save instead, so a missing file is an error even
    // when m_size is 0.
    if (m_blobFilePath.empty())
        vsm::propertyerror::LogAndThrow(vsm::propertyerror::kUnknown, GetClassId(), __LINE__,
                                        "CBlobProperty::DoSave",
                                        "DoSave failed!  m_blobFilePath is empty.");
    UniqueFd file = vsm::propertyfiles::OpenForReading(m_blobFilePath);
    if (!file.valid())
        vsm::propertyerror::LogAndThrow(
            vsm::propertyerror::kUnknown, GetClassId(), __LINE__, "CBlobProperty::DoSave",
            "DoSave failed!  Couldn't open " + Quoted(m_blobFilePath) + " for read.");
    CCopyBuffer buffer;
    if (!buffer)
        vsm::propertyerror::LogAndThrow(
            vsm::propertyerror::kNoMemory, GetClassId(), __LINE__, "CBlobProperty::DoSave",
            "DoSave failed!  Couldn't allocate " +
                std::to_string(vsm::propertyfiles::kCopyChunkSize) + " bytes for temp buffer.");
    // Asks for exactly the number of bytes announced above. A file that yields fewer would make
    // the record shorter than its length says, so any remainder throws.
    const uint32_t left = vsm::propertyfiles::CopyFileToStore(
        file.get(), store, static_cast<uint32_t>(m_size), buffer.Get());
    if (left > 0)
        vsm::propertyerror::LogAndThrow(vsm::propertyerror::kUnknown, GetClassId(), __LINE__,
                                        "CBlobProperty::DoSave",
                                        "DoSave failed!  " + std::to_string(left) + " of " +
                                            std::to_string(m_size) + " bytes left uncopied.");
}

void CBlobProperty::GetBlob(CPersistent* owner, void* destination, int32_t* size) {
    // A blob without a block or a spill file holds nothing to hand out, not even
    // an empty value.
    if (!destination || !size || (!m_data && m_blobFilePath.empty()))
        vsm::propertyerror::Throw(vsm::propertyerror::kNullPointer, GetClassId(), __LINE__,
                                  "CBlobProperty::GetBlob");
    // For a spilled id the callback does the whole job, including the size check and setting
    // *size.
    if (GetCallback callback = GetCallbacks().Find(GetId())) {
        callback(*this, owner, destination, size);
        return;
    }
    // Checked before anything is copied, so a short buffer and *size stay untouched. A blob of 12
    // bytes refuses a buffer of 8; a buffer of 20 receives 12 bytes and *size becomes 12.
    if (*size < m_size)
        vsm::propertyerror::Throw(vsm::propertyerror::kMoreData, GetClassId(), __LINE__,
                                  "CBlobProperty::GetBlob");
    if (m_size > 0)
        std::memcpy(destination, m_data, static_cast<size_t>(m_size));
    *size = m_size;
}

void CBlobProperty::OnGetCustomData(CBlobProperty& property, CPersistent*, void* destination,
                                    int32_t* size) {
    if (property.m_blobFilePath.empty())
        return;
    CLogScope scope(LOG_SOURCE_API, "CBlobProperty::OnGetCustomData");
    UniqueFd file = vsm::propertyfiles::OpenForReading(property.m_blobFilePath);
    if (!file.valid())
        vsm::propertyerror::LogAndThrow(vsm::propertyerror::kUnknown, property.GetClassId(),
                                        __LINE__, "CBlobProperty::OnGetCustomData",
                                        "OnGetCustomData failed!  Couldn't open " +
                                            Quoted(property.m_blobFilePath) + " for read.");
    // A negative size counts as 0; converted directly to size_t it would become a huge length.
    const size_t wanted = *size > 0 ? static_cast<size_t>(*size) : 0;
    const int64_t got = vsm::platform::readFull(file.get(), destination, wanted);
    const int64_t read = got < 0 ? 0 : got;
    // One comparison covers a short buffer, a short file and a read error. With 60 bytes stored, a
    // buffer of 100 reads 60 and passes, while one of 40 fails with 20 of 60 uncopied. A short
    // buffer is thus reported as kUnknown here, not as kMoreData.
    if (read != property.m_size)
        vsm::propertyerror::LogAndThrow(
            vsm::propertyerror::kUnknown, property.GetClassId(), __LINE__,
            "CBlobProperty::OnGetCustomData",
            "OnGetCustomData failed!  " + std::to_string(property.m_size - read) + " of " +
                std::to_string(property.m_size) + " bytes left uncopied.");
    *size = property.m_size;
}

// Null data is refused even for a size of 0. All failures leave before SetModified, so a value
// that was not stored does not mark the property.
bool CBlobProperty::SetBlob(CPersistent* owner, const void* data, int32_t size) {
    if (!data)
        vsm::propertyerror::Throw(vsm::propertyerror::kNullPointer, GetClassId(), __LINE__,
                                  "CBlobProperty::SetBlob");
    if (size < 0)
        vsm::propertyerror::Throw(vsm::propertyerror::kArgument, GetClassId(), __LINE__,
                                  "CBlobProperty::SetBlob");
    // The callback stores the bytes and updates m_size itself, so the steps of the other branch
    // must not be repeated here.
    if (SetCallback callback = SetCallbacks().Find(GetId())) {
        if (!callback(*this, owner, data, size))
            return false;
    } else {
        if (!Reserve(size))
            vsm::propertyerror::Throw(vsm::propertyerror::kNoMemory, GetClassId(), __LINE__,
                                      "CBlobProperty::SetBlob");
        m_size = size;
        if (size > 0)
            std::memcpy(m_data, data, static_cast<size_t>(size));
    }
    SetModified(true);
    return true;
}

bool CBlobProperty::OnSetCustomData(CBlobProperty& property, CPersistent*, const void* data,
                                    int32_t size) {
    property.ReplaceSpillFile(data, size, "CBlobProperty::OnSetCustomData");
    return true;
}

void CBlobProperty::ReplaceSpillFile(const void* data, int32_t size, const char* context) {
    CLogScope scope(LOG_SOURCE_API, context);
    // The new file is written before the old one goes, so a failure keeps the
    // value the blob had.
    const std::string path = vsm::propertyfiles::NewTempFile();
    UniqueFd file = path.empty() ? UniqueFd() : vsm::propertyfiles::OpenForWriting(path);
    if (!file.valid()) {
        vsm::propertyfiles::RemoveFile(path);
        vsm::propertyerror::LogAndThrow(
            vsm::propertyerror::kUnknown, GetClassId(), __LINE__, context,
            "OnSetCustomData failed!  Couldn't open " + Quoted(path) + " for write.");
    }
    const bool written = vsm::platform::writeAll(file.get(), data, static_cast<size_t>(size));
    // close comes first in the condition so that it runs even after a failed write; the file is
    // then closed before it is removed.
    if (!file.close() || !written) {
        vsm::propertyfiles::RemoveFile(path);
        // The descriptor cannot tell how far a failed write got: count it all.
        vsm::propertyerror::LogAndThrow(
            vsm::propertyerror::kUnknown, GetClassId(), __LINE__, context,
            "OnSetCustomData failed!  " + std::to_string(size) + " of " + std::to_string(size) +
                " bytes left uncopied.");
    }
    // Has to precede the assignment, since it removes the file named by m_blobFilePath and clears
    // the path. An empty value still gets a file, so unlike an in-memory blob it needs no earlier
    // block to be stored.
    DeleteSpillFile();
    m_blobFilePath = path;
    m_capacity = m_size = size;
}

#ifdef VSM_CONTROL_BUILD
bool CBlobProperty::SetBlob(CPersistent*, CPersistentStore* source) {
    if (!source)
        vsm::propertyerror::Throw(vsm::propertyerror::kNullPointer, GetClassId(), __LINE__,
                                  "CBlobProperty::SetBlob");
    const int32_t n = std::max(source->GetSize(), 0);
    // Remembered before the store is rewound, so that both branches can put the source back where
    // the caller had it.
    const int32_t position = source->GetPosition();

    if (IsSpilledId(GetId())) {
        // The saver and the getter of a spilled id expect a spill file.
        CLogScope scope(LOG_SOURCE_API, "CBlobProperty::SetBlob");
        const std::string path = vsm::propertyfiles::NewTempFile();
        UniqueFd file = path.empty() ? UniqueFd() : vsm::propertyfiles::OpenForWriting(path);
        CCopyBuffer buffer;
        const bool ready = file.valid() && buffer;
        uint32_t left = static_cast<uint32_t>(n);
        if (ready) {
            source->ResetPosition();
            left = vsm::propertyfiles::CopyStoreToFile(source, file.get(), left, buffer.Get());
            source->SetPosition(position);
        }
        const bool closed = file.close();
        // ready is tested on its own because left cannot show every failure: for an empty source
        // it is 0 even if no file could be opened.
        if (!ready || !closed || left > 0) {
            vsm::propertyfiles::RemoveFile(path);
            vsm::propertyerror::Throw(vsm::propertyerror::kUnknown, GetClassId(), __LINE__,
                                      "CBlobProperty::SetBlob");
        }
        DeleteSpillFile();
        m_blobFilePath = path;
        m_capacity = m_size = n;
    } else {
        // Comes before the source is rewound, so a refusal leaves the source and the old value as
        // they were.
        if (!Reserve(n))
            vsm::propertyerror::Throw(vsm::propertyerror::kNoMemory, GetClassId(), __LINE__,
                                      "CBlobProperty::SetBlob");
        source->ResetPosition();
        const unsigned int got = n > 0 ? source->Read(m_data, 1, static_cast<unsigned int>(n)) : 0;
        // Restored before the count is checked, so that the source is back in place even when the
        // next step throws.
        source->SetPosition(position);
        if (got != static_cast<unsigned int>(n)) {
            // The read may already have overwritten part of the old value, so the blob becomes
            // empty. Its block stays and can be reused by the next value.
            m_size = 0;
            vsm::propertyerror::Throw(vsm::propertyerror::kUnknown, GetClassId(), __LINE__,
                                      "CBlobProperty::SetBlob");
        }
        m_size = n;
    }
    SetModified(true);
    return true;
}
#endif
