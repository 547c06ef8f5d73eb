#pragma once

#include "foundation/VesmarId.h"

#include <cstdint>
#include <map>
#include <mutex>

// The numbers a host attaches to objects, by object id, for the life of the
// library only: never saved, posted or sent. Handles of one object share them.
// One map serves every object, and handles are called on any thread: it takes
// a lock of its own, under which nothing else runs.
class CLocalUserData {
public:
    // 0 for the null id and for an id without an entry.
    int32_t Get(const CVesmarId& id) const;
    void Set(const CVesmarId& id, int32_t value) {
        const std::lock_guard lock(m_mutex);
        m_values[id] = value;
    }
    void Erase(const CVesmarId& id) {
        const std::lock_guard lock(m_mutex);
        m_values.erase(id);
    }

private:
    mutable std::mutex m_mutex;
    std::map<CVesmarId, int32_t> m_values;
};

// The process's map, made on first use.
CLocalUserData& LocalUserData();
