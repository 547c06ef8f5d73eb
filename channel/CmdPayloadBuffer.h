#pragma once

#include "foundation/PersistentMemoryBuffer.h"

#include <cstdint>
#include <memory>

class CCmdBlockReader;
class CCmdBlockWriter;

// The payload store of a command: either a store the sender lends to its
// command (it stays with the sender) or the store a received block's payload
// was copied into (the command owns it and deletes it).
class CCmdPayloadBuffer {
public:
    CCmdPayloadBuffer() = default;
    explicit CCmdPayloadBuffer(CPersistentMemoryBuffer* lent) : m_buffer(lent) {}

    // Copies the block's payload into a new store, rewound to its start; the
    // store is owned from then on. Throws std::bad_alloc when it cannot be stored.
    void ReadFrom(const CCmdBlockReader& block);
    // A block of the code and size carrying the whole contents of the store
    // from its first byte (rewound first), or no payload bytes without a store.
    CCmdBlockWriter MakeBlock(int32_t code, int32_t size) const;

    CPersistentMemoryBuffer* Get() const { return m_buffer; }
    bool IsOwned() const { return m_owned != nullptr; }

private:
    CPersistentMemoryBuffer* m_buffer = nullptr;
    std::unique_ptr<CPersistentMemoryBuffer> m_owned;
};
