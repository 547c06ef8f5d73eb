#pragma once

#include "foundation/Id.h"

#include <cstddef>
#include <map>
#include <optional>
#include <utility>

class CVqsObject;

// Every internal object by its id: the one place where an object is found by
// its id. An id may have more than one entry while a deleted object and a newly
// downloaded one share it; a lookup then prefers the one not flagged deleted.
// The entries are kept in id order, the order every walk over them sees.
class CObjectRegistry {
public:
    using Entries = std::multimap<CId, CVqsObject*>;
    using const_iterator = Entries::const_iterator;

    CObjectRegistry() = default;
    CObjectRegistry(const CObjectRegistry&) = delete;
    CObjectRegistry& operator=(const CObjectRegistry&) = delete;

    // Adds an entry for the object under its current id.
    void Register(CVqsObject* object);
    // Removes the object's own entry under the id, or under whatever id it was
    // entered with when its id changed since. The id the entry had, when it
    // was the id's last entry; nothing otherwise.
    std::optional<CId> Unregister(const CId& id, CVqsObject* object);

    // The object entered under the id, the live one when there are several,
    // deleted objects included; null when none.
    CVqsObject* Find(const CId& id) const;
    // The same, deleted objects left out.
    CVqsObject* FindLive(const CId& id) const;

    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    std::pair<const_iterator, const_iterator> equal_range(const CId& id) const {
        return m_entries.equal_range(id);
    }

private:
    CVqsObject* FindEntered(const CId& id) const;

    Entries m_entries;
};
