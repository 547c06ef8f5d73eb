/*
 * Maps payload addresses to 32-bit tokens, with one mutex held over each lookup or change. The
 * table doesn't free payloads: Remove hands the address back to its caller.
 */
#include "channel/MsgPayloadTable.h"

CMsgPayloadTable& CMsgPayloadTable::Instance() {
    // Never destroyed: blocks may still be freed while the process exits.
    static CMsgPayloadTable* table = new CMsgPayloadTable();
    return *table;
}

uint32_t CMsgPayloadTable::Add(void* payload) {
    if (!payload)
        return 0;
    std::lock_guard lock(m_mutex);
    // The counter wraps to 0 after 4294967295; if token 1 is then still in use, 0 and 1 are
    // skipped and 2 is given.
    while (m_next == 0 || m_payloads.count(m_next))
        ++m_next;
    const uint32_t token = m_next++;
    m_payloads.emplace(token, payload);
    return token;
}

void* CMsgPayloadTable::Find(uint32_t token) const {
    std::lock_guard lock(m_mutex);
    auto it = m_payloads.find(token);
    return it == m_payloads.end() ? nullptr : it->second;
}

void* CMsgPayloadTable::Remove(uint32_t token) {
    std::lock_guard lock(m_mutex);
    auto it = m_payloads.find(token);
    if (it == m_payloads.end())
        return nullptr;
    void* payload = it->second;
    m_payloads.erase(it);
    return payload;
}
