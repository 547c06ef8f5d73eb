#pragma once

#include "tests/support/AllocationHook.h"

#include <cstddef>
#include <cstdint>

namespace vsm::test {

// Refuses this thread's memory within a scope, for tests of what an operation
// does when memory runs out; a program has it when it links
// vsm_test_failing_allocation. Other threads allocate as ever.
class FailingAllocation final : private AllocationHook {
public:
    // Whether this build can refuse memory: not under a sanitizer, which owns
    // the allocator.
    static bool Available() { return AllocationHook::Available(); }

    // Every block of calloc fails (the command blocks and their payload
    // copies); operator new still succeeds.
    static FailingAllocation Blocks();
    // Every allocation of at least bytes fails, of either allocator.
    static FailingAllocation AtLeast(std::size_t bytes);

    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    ~FailingAllocation() = default;

    // How many allocations were refused so far in the scope.
    uint64_t Refused() const { return m_refused; }

private:
    FailingAllocation(bool blocksOnly, std::size_t atLeast);

    bool Allow(std::size_t bytes, Allocator allocator) noexcept override;

    const bool m_blocksOnly;
    const std::size_t m_atLeast;
    uint64_t m_refused = 0;
    // Last, so that the refusals start once the rest is set.
    ScopedAllocationHook m_scope;
};

} // namespace vsm::test
