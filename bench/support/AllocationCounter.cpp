#include "bench/support/AllocationCounter.h"

#include "tests/support/AllocationHook.h"

namespace {

// Counts what operator new hands out: the objects the code makes. calloc's
// blocks are the command blocks, which the figures leave out.
class AllocationCounter final : public vsm::test::AllocationHook {
public:
    bool Allow(std::size_t, vsm::test::Allocator allocator) noexcept override {
        if (allocator == vsm::test::Allocator::New)
            ++m_count;
        return true;
    }
    uint64_t Count() const { return m_count; }

private:
    uint64_t m_count = 0;
};

AllocationCounter g_counter;
// Made during the program's start, which runs on its main thread.
vsm::test::ScopedAllocationHook g_counting(g_counter);

} // namespace

uint64_t AllocationCount() {
    return g_counter.Count();
}
