// The facade's side of the object registry: lookups for the objects below,
// the ownership entry that goes with an id's last object, and destruction in
// bulk.
#include "services/VsmServices.h"

#include "foundation/ErrorCodes.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VqsObject.h"

#include <new>
#include <optional>
#include <vector>

bool CVsmServices::RegisterObject(CVqsObject* object) {
    m_objectRegistry.Register(object);
    return true;
}

void CVsmServices::ExpectObjects(int32_t count) {
    if (count <= 0)
        return;
    // Only a hint: without the memory, room is made as the objects come.
    try {
        m_objectRegistry.Reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
    }
}

bool CVsmServices::UnregisterObject(CId id, CVqsObject* object) {
    if (const std::optional<CId> lastOfId = m_objectRegistry.Unregister(id, object)) {
        const std::lock_guard lock(m_ownershipMutex);
        m_ownership.erase(*lastOfId);
    }
    return true;
}

CVqsObject* CVsmServices::FindObject(CId id) {
    return m_objectRegistry.Find(id);
}

CVqsObject* CVsmServices::FindLiveObject(CId id) {
    return m_objectRegistry.FindLive(id);
}

bool CVsmServices::ObjectExists(const CId& id) {
    return FindLiveObject(id) != nullptr;
}

int32_t CVsmServices::GetLiveObject(const CId& id, CVqsObject** out) {
    *out = FindLiveObject(id);
    return *out ? VSM_OK : VSM_E_OBJECT_NOT_FOUND;
}

void CVsmServices::DeleteChildren(CVqsObject* object) {
    // Collected first: each destruction changes the children.
    std::vector<CVqsObject*> children;
    CVqsObject::ChildPosition position;
    for (CVqsObject* child = object->GetFirstChild(&position); child;
         child = object->GetNextChild(&position))
        children.push_back(child);
    for (CVqsObject* child : children)
        delete child;
}

int32_t CVsmServices::DeleteAllObjects() {
    while (!m_objectRegistry.empty()) {
        CVqsObject* object = m_objectRegistry.begin()->second;
        DeleteChildren(object);
        delete object;
    }
    return VSM_OK;
}

void CVsmServices::RevertCreatePosted() {
    // Marks objects that the host's handle calls on other threads may be
    // removing: they wait.
    const CObjectRegistry::ChangeSection reverting;
    for (auto& entry : m_objectRegistry) {
        if (entry.second->IsCreatePosted())
            entry.second->MarkNew();
    }
}
