#pragma once

#include <cstddef>

namespace vsm::test {

// The allocators a hook sees.
enum class Allocator {
    // Global operator new and new[].
    New,
    // calloc: the allocator of the blocks one module hands another.
    Calloc,
};

// Sees every allocation of the thread it is installed on, and may refuse it.
// Only a program that links vsm_test_allocation_hook (or, among the
// benchmarks, vsm_bench_allocations) calls hooks: that library replaces the
// global operator new and new[], their deletes and calloc, once for every
// program that watches or refuses its own allocations.
class AllocationHook {
public:
    // Whether this build calls hooks: not under a sanitizer, whose allocator
    // the replacements would bypass; there the program keeps it.
    static bool Available();

    // Whether an allocation of `bytes` may go ahead; a refused one fails as
    // out of memory (std::bad_alloc, or calloc's null). It runs inside the
    // allocator: what it allocates itself passes unhooked.
    virtual bool Allow(std::size_t bytes, Allocator allocator) noexcept = 0;

protected:
    AllocationHook() = default;
    ~AllocationHook() = default;
};

// Installs a hook on the calling thread for the scope, which ends on that same
// thread; the hook it displaced comes back after. Other threads are not hooked.
class ScopedAllocationHook {
public:
    explicit ScopedAllocationHook(AllocationHook& hook);
    ~ScopedAllocationHook();
    ScopedAllocationHook(const ScopedAllocationHook&) = delete;
    ScopedAllocationHook& operator=(const ScopedAllocationHook&) = delete;

private:
    AllocationHook* m_displaced;
};

} // namespace vsm::test
