// The custom-object references of an internal object, and how they and the
// registration travel with the object stream.
#include "objectmodel/VqsCustomObject.h"
#include "objectmodel/VqsObject.h"

#include "foundation/BigEndian.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmException.h"
#include "objectmodel/IObjectServices.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace {

// Bytes of one id in the stream form of property 21.
constexpr int64_t kIdBytes = 16;

CVqsObject* FindLive(const CId& id) {
    IObjectServices* services = GetObjectServices();
    return services ? services->FindLiveObject(id) : nullptr;
}

} // namespace

int32_t CVqsObject::AddCustomObjectRefUnchecked(const CId& id) {
    auto* custom = dynamic_cast<CVqsCustomObject*>(FindLive(id));
    if (!custom)
        return VSM_E_CAST;
    m_customObjectRefs[id] = custom;
    return VSM_OK;
}

int32_t CVqsObject::AddCustomObjectRef(const CId& id) {
    if (const int32_t refused = CheckWritable())
        return refused;
    const int32_t result = AddCustomObjectRefUnchecked(id);
    SetModified(true);
    return result;
}

int32_t CVqsObject::RemoveCustomObjectRef(const CId* id) {
    if (const int32_t refused = CheckWritable())
        return refused;
    int32_t result = VSM_OK;
    if (!id) {
        result = VSM_E_NULL_POINTER;
    } else if (auto entry = m_customObjectRefs.find(*id); entry == m_customObjectRefs.end()) {
        result = VSM_E_OBJECT_NOT_FOUND;
    } else {
        EraseCustomObjectRef(entry);
    }
    SetModified(true);
    return result;
}

void CVqsObject::EraseCustomObjectRef(std::map<CId, CVqsCustomObject*>::iterator entry) {
    // A walk standing on the entry ends rather than reading freed memory.
    if (m_refWalk == entry)
        m_refWalk = m_customObjectRefs.end();
    m_customObjectRefs.erase(entry);
}

void CVqsObject::PurgeStaleCustomObjectRefs() {
    for (auto entry = m_customObjectRefs.begin(); entry != m_customObjectRefs.end();) {
        auto* live = dynamic_cast<CVqsCustomObject*>(FindLive(entry->first));
        if (!live) {
            EraseCustomObjectRef(entry++);
            continue;
        }
        entry->second = live;
        ++entry;
    }
}

int32_t CVqsObject::GetFirstCustomObjectRefId(CId* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    PurgeStaleCustomObjectRefs();
    m_refWalk = m_customObjectRefs.begin();
    return ReadCustomObjectRef(out);
}

int32_t CVqsObject::GetNextCustomObjectRefId(CId* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (m_refWalk != m_customObjectRefs.end())
        ++m_refWalk;
    return ReadCustomObjectRef(out);
}

int32_t CVqsObject::ReadCustomObjectRef(CId* out) {
    if (m_refWalk == m_customObjectRefs.end()) {
        *out = CId::NoId();
        return VSM_S_END_OF_LIST;
    }
    // The entry's object may have been destroyed since the last purge: only an
    // object still registered under the id is read.
    IObjectServices* services = GetObjectServices();
    CVqsCustomObject* custom = m_refWalk->second;
    if (!custom || !services || services->FindObject(m_refWalk->first) != custom)
        return VSM_E_CAST;
    return custom->GetVesmarIdProperty(PROP_OBJECT_ID, out);
}

int32_t CVqsObject::GetNumberOfCustomObjectRefs(int32_t* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    PurgeStaleCustomObjectRefs();
    *out = static_cast<int32_t>(m_customObjectRefs.size());
    return VSM_OK;
}

void CVqsObject::PreSave() {
    // The count and the ids, as the stream writes them; most objects refer to
    // none or a few, which fit without a block from the heap.
    constexpr size_t kInlineRefs = 8;
    constexpr size_t kRefBytes = static_cast<size_t>(kIdBytes);
    std::array<uint8_t, 4 + kInlineRefs * kRefBytes> inlineBytes;
    std::vector<uint8_t> heapBytes;
    const size_t size = 4 + m_customObjectRefs.size() * kRefBytes;
    uint8_t* bytes = inlineBytes.data();
    if (size > inlineBytes.size()) {
        heapBytes.resize(size);
        bytes = heapBytes.data();
    }
    vsm::be::Put32(bytes, static_cast<uint32_t>(m_customObjectRefs.size()));
    uint8_t* out = bytes + 4;
    for (const auto& entry : m_customObjectRefs) {
        const CId& id = entry.first;
        for (uint32_t word : {id.GetD1(), id.GetD2(), id.GetD3(), id.GetD4()}) {
            vsm::be::Put32(out, word);
            out += 4;
        }
    }
    CPersistent::SetBlobProperty(PROP_CUSTOM_OBJECT_REFS, bytes, static_cast<int32_t>(size));
}

void CVqsObject::PreLoad() {
    // An object made for the load was never registered.
    if (IsMadeForLoad())
        return;
    if (IObjectServices* services = GetObjectServices())
        services->UnregisterObject(GetObjectId(), this);
}

void CVqsObject::PostLoad() {
    if (IObjectServices* services = GetObjectServices()) {
        if (IsMadeForLoad())
            GiveDefaults(*services, true);
        else
            services->RegisterObject(this);
    }
    // Found once for its size and its bytes.
    CProperty* refs = FindProperty(PROP_CUSTOM_OBJECT_REFS);
    if (!refs)
        return;
    // Most objects refer to none or a few: their bytes fit on the stack.
    constexpr size_t kInlineBytes = 4 + 8 * static_cast<size_t>(kIdBytes);
    std::array<uint8_t, kInlineBytes> inlineBytes;
    std::vector<uint8_t> heapBytes;
    uint8_t* bytes = inlineBytes.data();
    int32_t size = 0;
    try {
        size = refs->GetBlobSize();
        if (size <= 0)
            return;
        if (static_cast<size_t>(size) > inlineBytes.size()) {
            heapBytes.resize(static_cast<size_t>(size));
            bytes = heapBytes.data();
        }
        refs->GetBlob(this, bytes, &size);
    } catch (const CVsmException&) {
        // Not a blob, or one without its bytes: no references.
        return;
    }
    if (size < 4)
        return;
    const uint32_t count = vsm::be::Get32(bytes);
    // The count comes from another user: only ids the bytes hold are read.
    const size_t held = (static_cast<size_t>(size) - 4) / static_cast<size_t>(kIdBytes);
    for (size_t i = 0; i < count && i < held; ++i) {
        const uint8_t* word = bytes + 4 + i * static_cast<size_t>(kIdBytes);
        AddCustomObjectRefUnchecked(CId(vsm::be::Get32(word), vsm::be::Get32(word + 4),
                                        vsm::be::Get32(word + 8), vsm::be::Get32(word + 12)));
    }
}
