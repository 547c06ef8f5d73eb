#pragma once

#include "foundation/VesmarId.h"

#include <cstdint>
#include <map>

// The numbers a host attaches to objects, by object id, for the life of the
// library only: never saved, posted or sent. Handles of one object share them.
class CLocalUserData {
public:
    // 0 for the null id and for an id without an entry.
    int32_t Get(const CVesmarId& id) const;
    void Set(const CVesmarId& id, int32_t value) { m_values[id] = value; }
    void Erase(const CVesmarId& id) { m_values.erase(id); }

private:
    std::map<CVesmarId, int32_t> m_values;
};

// The process's map, made on first use.
CLocalUserData& LocalUserData();
