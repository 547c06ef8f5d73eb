// The object registry: the one place where an internal object is found by its
// id, and where objects are destroyed in bulk.
#include "services/VsmServices.h"

#include "foundation/ErrorCodes.h"
#include "objectmodel/VqsObject.h"

#include <vector>

bool CVsmServices::RegisterObject(CVqsObject* object) {
    m_objectRegistry.emplace(object->GetObjectId(), object);
    return true;
}

bool CVsmServices::UnregisterObject(CId id, CVqsObject* object) {
    auto entry = m_objectRegistry.end();
    const auto [first, last] = m_objectRegistry.equal_range(id);
    for (auto it = first; it != last; ++it) {
        if (it->second == object) {
            entry = it;
            break;
        }
    }
    if (entry == m_objectRegistry.end()) {
        // The object's id changed under its entry (a stream rewrote it): the
        // entry must still go, or it would outlive the object.
        for (auto it = m_objectRegistry.begin(); it != m_objectRegistry.end(); ++it) {
            if (it->second == object) {
                entry = it;
                break;
            }
        }
    }
    if (entry == m_objectRegistry.end())
        return true;
    const CId key = entry->first;
    m_objectRegistry.erase(entry);
    if (m_objectRegistry.count(key) == 0)
        m_ownership.erase(key);
    return true;
}

CVqsObject* CVsmServices::FindObject(CId id) {
    const auto [first, last] = m_objectRegistry.equal_range(id);
    if (first == last)
        return nullptr;
    for (auto it = first; it != last; ++it) {
        if (!it->second->IsFlaggedDeleted())
            return it->second;
    }
    return first->second;
}

CVqsObject* CVsmServices::FindLiveObject(CId id) {
    CVqsObject* object = FindObject(id);
    return object && !object->IsFlaggedDeleted() ? object : nullptr;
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
    for (auto& entry : m_objectRegistry) {
        if (entry.second->IsCreatePosted())
            entry.second->MarkNew();
    }
}
