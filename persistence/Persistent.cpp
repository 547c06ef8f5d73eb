#include "persistence/Persistent.h"

#include "foundation/Factory.h"
#include "foundation/Id.h"
#include "foundation/InternalClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/PersistentStore.h"
#include "persistence/ByteReader.h"
#include "persistence/DataLocatorProperty.h"
#include "persistence/Property.h"
#include "persistence/PropertyRegistry.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

namespace {

// The smallest record: type code, id and payload size.
constexpr int64_t kMinRecordSize = 10;

// Arena room looked for ahead for each record of a stream: about what the
// common property classes take on average (a number, an id, a text, a date).
// A bag that finds less room at the end of a shared block starts a new one,
// leaving the rest unused.
constexpr size_t kArenaBytesPerRecord = 48;
// Records beyond these are not looked for room ahead.
constexpr int64_t kArenaRecordsAhead = 64;

// The store as the memory store it is; null for any other class. Only the
// memory store's own class is known to keep its bytes in one block.
CPersistentMemoryBuffer* InMemory(CPersistentStore* store) {
    return typeid(*store) == typeid(CPersistentMemoryBuffer)
               ? static_cast<CPersistentMemoryBuffer*>(store)
               : nullptr;
}

// Reads the fields in turn, straight from the bytes of a memory store that
// holds them all; false, with the store failed, when the stream ends within
// them.
template <class... Fields> bool ReadFields(CPersistentStore* store, Fields&... fields) {
    CPersistentMemoryBuffer* memory = InMemory(store);
    if (memory && !memory->IsFailed() &&
        memory->GetBytesRemaining() >= static_cast<int64_t>((sizeof(Fields) + ...))) {
        const int32_t start = memory->GetPosition();
        CByteReader bytes(static_cast<const uint8_t*>(memory->GetBuffer()) + start,
                          static_cast<size_t>(memory->GetBytesRemaining()));
        (bytes.Read(fields), ...);
        memory->SetPosition(start + static_cast<int32_t>(bytes.GetPosition()));
        return true;
    }
    (*store >> ... >> fields);
    return !store->IsFailed();
}

// Reads the class id; false when the stream ends within it.
bool ReadClassId(CPersistentStore* store, CId& classId) {
    uint32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    if (!ReadFields(store, d1, d2, d3, d4))
        return false;
    classId = CId(d1, d2, d3, d4);
    if (classId == LEGACY_CLSID_VESMAR_CLIP_EVENT)
        classId = INTERNAL_CLSID_VESMAR_CLIP_EVENT;
    return true;
}

// Steps over the rest of a record whose type no property reads; false when the
// stream cannot hold it.
bool SkipRecordBody(CPersistentStore* store, int16_t objectVersion) {
    int32_t id = 0;
    uint16_t propertyVersion = 0;
    uint32_t size = 0;
    *store >> id;
    if (objectVersion > 1)
        *store >> propertyVersion;
    *store >> size;
    if (store->IsFailed() || !store->CheckRemaining(size))
        return false;
    return store->SetPosition(store->GetPosition() + static_cast<int32_t>(size)) == 0;
}

// The first property of the list whose id is not below id.
template <class List> auto LowerBound(List& properties, int32_t id) {
    return std::lower_bound(
        properties.begin(), properties.end(), id,
        [](const PropertyPtr& property, int32_t key) { return property->GetId() < key; });
}

// Set while CreateFromStore makes an object; the object's constructor takes it.
thread_local bool t_makingForLoad = false;
// The object that took it, while it lives and the making lasts.
thread_local CPersistent* t_madeForLoad = nullptr;

// Marks the object the factories make next on this thread as made for a load.
class CMakingForLoad {
public:
    CMakingForLoad() {
        t_makingForLoad = true;
        t_madeForLoad = nullptr;
    }
    ~CMakingForLoad() {
        t_makingForLoad = false;
        t_madeForLoad = nullptr;
    }
    CMakingForLoad(const CMakingForLoad&) = delete;
    CMakingForLoad& operator=(const CMakingForLoad&) = delete;

    // What the factory made, as a persistent object; null when it is none.
    // The object whose constructor took the mark is the answer without a walk
    // over the made type's bases, which compares their names: a live
    // object's base part is at no other object's address, so when the two
    // addresses are the same the made object is that one.
    static CPersistent* AsPersistent(CDynamic* made) {
        if (CPersistent* marked = t_madeForLoad; marked && static_cast<CDynamic*>(marked) == made)
            return marked;
        return dynamic_cast<CPersistent*>(made);
    }
};

} // namespace

// Objects the constructor itself makes are not made for the load.
CPersistent::CPersistent()
    : m_properties(CArenaAllocator<PropertyPtr>(t_makingForLoad ? &m_arena : nullptr)),
      m_madeForLoad(std::exchange(t_makingForLoad, false)) {
    if (m_madeForLoad)
        t_madeForLoad = this;
}

CPersistent::~CPersistent() {
    // A factory may make and destroy an object before the one it hands out,
    // which may then take the same memory.
    if (m_madeForLoad && t_madeForLoad == this)
        t_madeForLoad = nullptr;
}

CPersistent* CPersistent::CreateFromStore(CPersistentStore* store, int32_t* status) {
    int32_t localStatus = kStatusOk;
    int32_t& result = status ? *status : localStatus;
    result = kStatusOk;
    if (!store)
        return nullptr;

    CId classId(0, 0, 0, 0);
    if (!ReadClassId(store, classId)) {
        result = kStatusBadRecord;
        return nullptr;
    }
    std::unique_ptr<CDynamic> made;
    CPersistent* object = nullptr;
    {
        CMakingForLoad making;
        made.reset(CreateObjectByClassId(classId));
        object = CMakingForLoad::AsPersistent(made.get());
    }
    if (!object) {
        result = kStatusWrongClass;
        return nullptr;
    }
    made.release();
    std::unique_ptr<CPersistent> holder(object);

    uint16_t version = 0;
    if (!ReadFields(store, version)) {
        result = kStatusBadRecord;
        return nullptr;
    }
    object->SetVersion(version);
    object->PreLoad();
    object->ReadRecords(store, &result, false);
    if (result != kStatusOk)
        return nullptr;
    object->PostLoad();
    return holder.release();
}

void CPersistent::LoadFromStore(CPersistent* object, CPersistentStore* store, int32_t* status) {
    int32_t localStatus = kStatusOk;
    int32_t& result = status ? *status : localStatus;
    result = kStatusOk;
    if (!object || !store)
        return;

    CId classId(0, 0, 0, 0);
    if (!ReadClassId(store, classId)) {
        result = kStatusBadRecord;
        return;
    }
    if (classId != object->GetClassId()) {
        result = kStatusWrongClass;
        return;
    }
    uint16_t version = 0;
    *store >> version;
    if (store->IsFailed()) {
        result = kStatusBadRecord;
        return;
    }
    object->SetVersion(version);
    object->ReadRecords(store, &result, true);
}

void CPersistent::ReadRecords(CPersistentStore* store, int32_t* status, bool merge) {
    const auto objectVersion = static_cast<int16_t>(GetVersion());
    uint32_t count = 0;
    if (!ReadFields(store, count)) {
        *status = kStatusBadRecord;
        return;
    }
    // A count the stream cannot hold ends with the stream, never with the count;
    // room is made up front only for records the stream can hold.
    const int64_t room = std::min<int64_t>(count, store->GetBytesRemaining() / kMinRecordSize);
    const size_t listed = m_properties.size() + static_cast<size_t>(std::min<int64_t>(room, 1024));
    // A merge may come many times over the bag's life: its properties take
    // the heap, whose memory comes back when a later merge replaces them.
    CPropertyArena* arena = merge ? nullptr : &m_arena;
    // One block for the list and the properties when the list is the arena's.
    std::optional<CPropertyArena::Loading> loading;
    if (arena)
        loading.emplace(
            *arena,
            static_cast<size_t>(std::min(room, kArenaRecordsAhead)) * kArenaBytesPerRecord +
                (m_properties.get_allocator().GetArena() ? listed * sizeof(PropertyPtr) : 0));
    m_properties.reserve(listed);
    // Records in memory are read straight from their bytes where they can be,
    // and the store's position is set once for a run of them.
    CPersistentMemoryBuffer* memory = InMemory(store);
    for (uint32_t i = 0; i < count; ++i) {
        if (memory && !memory->IsFailed() && memory->GetBytesRemaining() > 0) {
            const int32_t start = memory->GetPosition();
            CByteReader bytes(static_cast<const uint8_t*>(memory->GetBuffer()) + start,
                              static_cast<size_t>(memory->GetBytesRemaining()));
            for (; i < count; ++i) {
                CProperty* read = ReadPropertyFromBytes(bytes, objectVersion, arena);
                if (!read)
                    break;
                InsertProperty(PropertyPtr(read), merge);
            }
            memory->SetPosition(start + static_cast<int32_t>(bytes.GetPosition()));
            if (i == count)
                break;
        }
        if (!ReadRecordFromStore(store, objectVersion, arena, merge, status))
            return;
    }
}

bool CPersistent::ReadRecordFromStore(CPersistentStore* store, int16_t objectVersion,
                                      CPropertyArena* arena, bool merge, int32_t* status) {
    if (store->GetBytesRemaining() < kMinRecordSize) {
        *status = kStatusBadRecord;
        return false;
    }
    uint16_t typeCode = 0;
    *store >> typeCode;
    if (store->IsFailed()) {
        *status = kStatusBadRecord;
        return false;
    }
    const auto code = static_cast<int16_t>(typeCode);
    if (!IsKnownPropertyType(code)) {
        if (!SkipRecordBody(store, objectVersion)) {
            *status = kStatusBadRecord;
            return false;
        }
        return true;
    }
    const int32_t recordBody = store->GetPosition();
    PropertyPtr property(CreatePropertyFromStore(store, code, objectVersion, arena));
    if (!property) {
        *status = kStatusBadRecord;
        if (store->IsFailed())
            return false;
        // Nothing of the record was read (no property could be made): step
        // over it so the next record starts where it should.
        return store->GetPosition() != recordBody || SkipRecordBody(store, objectVersion);
    }
    InsertProperty(std::move(property), merge);
    return true;
}

void CPersistent::InsertProperty(PropertyPtr property, bool keepLocatorPath) {
    const int32_t id = property->GetId();
    // Streams hold their records in ascending id order: append without a search.
    if (m_properties.empty() || m_properties.back()->GetId() < id) {
        m_properties.push_back(std::move(property));
        return;
    }
    auto it = LowerBound(m_properties, id);
    if (it != m_properties.end() && (*it)->GetId() == id) {
        if (keepLocatorPath &&
            (id == PROP_DATA_LOCATOR_COMPRESSED || id == PROP_DATA_LOCATOR_DECOMPRESSED)) {
            auto* oldLocator = dynamic_cast<CDataLocatorProperty*>(it->get());
            auto* newLocator = dynamic_cast<CDataLocatorProperty*>(property.get());
            if (oldLocator && newLocator) {
                // The stream carries no path: keep the one this process has.
                DataLocator merged = newLocator->GetDataLocator(this);
                merged.path = oldLocator->GetDataLocator(this).path;
                newLocator->SetDataLocator(this, merged);
            }
        }
        *it = std::move(property);
        return;
    }
    m_properties.insert(it, std::move(property));
}

int32_t CPersistent::SaveToStore(CPersistentStore* store) {
    const CId classId = GetClassId();
    *store << classId.GetD1() << classId.GetD2() << classId.GetD3() << classId.GetD4();
    const uint16_t version = GetVersion();
    *store << version << static_cast<uint32_t>(m_properties.size());
    // Readers expect a property version in every record of an object whose
    // version is above 1, so such an object is written with one.
    const bool withPropertyVersion = static_cast<int16_t>(version) > 1;
    for (const PropertyPtr& property : m_properties) {
        if (withPropertyVersion)
            property->SaveWithVersion(store);
        else
            property->Save(store);
    }
    return 0;
}

bool CPersistent::RemoveProperty(int32_t id) {
    auto it = LowerBound(m_properties, id);
    if (it == m_properties.end() || (*it)->GetId() != id)
        return false;
    m_properties.erase(it);
    return true;
}

CProperty* CPersistent::FindProperty(int32_t id) const {
    auto it = LowerBound(m_properties, id);
    if (it != m_properties.end() && (*it)->GetId() == id)
        return it->get();
    return nullptr;
}

uint32_t CPersistent::HeldIds(int32_t first, int32_t last) const {
    uint32_t held = 0;
    for (auto it = LowerBound(m_properties, first); it != m_properties.end(); ++it) {
        const int32_t id = (*it)->GetId();
        if (id > last || id - first >= 32)
            break;
        held |= uint32_t{1} << (id - first);
    }
    return held;
}

void CPersistent::PreLoad() {}
void CPersistent::PostLoad() {}
void CPersistent::PreSave() {}
void CPersistent::PostSave() {}

uint16_t CPersistent::GetVersion() {
    return m_version;
}

void CPersistent::SetVersion(uint16_t version) {
    m_version = version;
}
