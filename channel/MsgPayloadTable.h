#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

// The process's payloads of message blocks, by the 32-bit token a block's payload
// slot holds. A token is never 0 and is not handed out again while in use.
class CMsgPayloadTable {
public:
    static CMsgPayloadTable& Instance();

    // A token for the address; 0 for null.
    uint32_t Add(void* payload);
    void* Find(uint32_t token) const;
    // Forgets the token and returns its address (null when unknown).
    void* Remove(uint32_t token);

private:
    CMsgPayloadTable() = default;
    mutable std::mutex m_mutex;
    std::unordered_map<uint32_t, void*> m_payloads;
    uint32_t m_next = 1;
};
