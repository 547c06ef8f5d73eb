/*
 * Reads an object's number under the map's lock; find keeps a read from creating an entry.
 */
#include "objectmodel/LocalUserData.h"

int32_t CLocalUserData::Get(const CVesmarId& id) const {
    if (!id)
        return 0;
    const std::lock_guard lock(m_mutex);
    const auto entry = m_values.find(id);
    return entry == m_values.end() ? 0 : entry->second;
}

CLocalUserData& LocalUserData() {
    static CLocalUserData map;
    return map;
}
