#pragma once

#include "platform/Export.h"

#include <cstdint>

// The allocator of every block one module hands to another (texts of the ...Copy
// operations, exception texts, media formats): zero-filled, null for a size of 0
// or less or when memory is refused. Only VsmDeallocate releases such a block.
VSM_EXPORT void* VsmAllocate(int32_t size);
// Releases a block of VsmAllocate; null is accepted. Always returns null.
VSM_EXPORT void* VsmDeallocate(const void* block);

// Releases a block of VsmAllocate when the scope ends.
class CVsmAllocHolder {
public:
    explicit CVsmAllocHolder(void* block) : m_block(block) {}
    ~CVsmAllocHolder() {
        if (m_block)
            VsmDeallocate(m_block);
    }
    CVsmAllocHolder(const CVsmAllocHolder&) = delete;
    CVsmAllocHolder& operator=(const CVsmAllocHolder&) = delete;

    void* Get() const { return m_block; }

private:
    void* m_block;
};
