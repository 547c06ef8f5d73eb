#pragma once

#include "tests/support/AllocationHook.h"

#include <cstddef>
#include <cstdint>

namespace vsm::test {

// Counts this thread's allocations of at least a size within a scope: for
// tests that a buffer is made once for a whole job rather than once per item
// of it. A program has it when it links vsm_test_allocation_hook; Available()
// says whether this build calls hooks.
class LargeAllocations final : private AllocationHook {
public:
    using AllocationHook::Available;

    explicit LargeAllocations(std::size_t atLeast) : m_atLeast(atLeast), m_scope(*this) {}
    LargeAllocations(const LargeAllocations&) = delete;
    LargeAllocations& operator=(const LargeAllocations&) = delete;

    uint64_t Count() const { return m_count; }

private:
    bool Allow(std::size_t bytes, Allocator) noexcept override {
        if (bytes >= m_atLeast)
            ++m_count;
        return true;
    }

    const std::size_t m_atLeast;
    uint64_t m_count = 0;
    // Last, so that the counting starts once the rest is set.
    ScopedAllocationHook m_scope;
};

} // namespace vsm::test
