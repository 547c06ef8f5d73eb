#include "objectmodel/ObjectRegistry.h"

#include "objectmodel/VqsObject.h"

void CObjectRegistry::Register(CVqsObject* object) {
    m_entries.emplace(object->GetObjectId(), object);
}

std::optional<CId> CObjectRegistry::Unregister(const CId& id, CVqsObject* object) {
    auto entry = m_entries.end();
    const auto [first, last] = m_entries.equal_range(id);
    for (auto it = first; it != last; ++it) {
        if (it->second == object) {
            entry = it;
            break;
        }
    }
    if (entry == m_entries.end()) {
        // The object's id changed under its entry (a stream rewrote it): the
        // entry must still go, or it would outlive the object.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second == object) {
                entry = it;
                break;
            }
        }
    }
    if (entry == m_entries.end())
        return std::nullopt;
    const CId key = entry->first;
    m_entries.erase(entry);
    if (m_entries.count(key) != 0)
        return std::nullopt;
    return key;
}

CVqsObject* CObjectRegistry::FindEntered(const CId& id) const {
    const auto [first, last] = m_entries.equal_range(id);
    if (first == last)
        return nullptr;
    for (auto it = first; it != last; ++it) {
        if (!it->second->IsFlaggedDeleted())
            return it->second;
    }
    return first->second;
}

CVqsObject* CObjectRegistry::Find(const CId& id) const {
    return FindEntered(id);
}

CVqsObject* CObjectRegistry::FindLive(const CId& id) const {
    CVqsObject* object = FindEntered(id);
    return object && !object->IsFlaggedDeleted() ? object : nullptr;
}
