#pragma once

#include <cstddef>
#include <cstdint>

namespace vsm::test {

// Refuses this thread's memory within a scope, for tests of what an operation
// does when memory runs out. Only a program that links
// vsm_test_failing_allocation has it: it replaces the global operator new and
// new[], and calloc, the allocator of the blocks one module hands another.
// Other threads allocate as ever.
class FailingAllocation {
public:
    // Whether this build can refuse memory: not under a sanitizer, whose
    // allocator the replacements would bypass.
    static bool Available();

    // Every block of calloc fails (the command blocks and their payload
    // copies); operator new still succeeds.
    static FailingAllocation Blocks();
    // Every allocation of at least bytes fails, of either allocator.
    static FailingAllocation AtLeast(std::size_t bytes);

    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    ~FailingAllocation();

    // How many allocations were refused so far in the scope.
    uint64_t Refused() const;

private:
    FailingAllocation(bool blocksOnly, std::size_t atLeast);
};

} // namespace vsm::test
