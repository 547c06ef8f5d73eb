#include "tests/support/FailingAllocation.h"

#include <limits>

namespace vsm::test {

FailingAllocation FailingAllocation::Blocks() {
    return FailingAllocation(true, std::numeric_limits<std::size_t>::max());
}

FailingAllocation FailingAllocation::AtLeast(std::size_t bytes) {
    return FailingAllocation(false, bytes);
}

// Returned by value without a copy: the hook installed here is the caller's.
FailingAllocation::FailingAllocation(bool blocksOnly, std::size_t atLeast)
    : m_blocksOnly(blocksOnly), m_atLeast(atLeast), m_scope(*this) {}

bool FailingAllocation::Allow(std::size_t bytes, Allocator allocator) noexcept {
    const bool refuse = (m_blocksOnly && allocator == Allocator::Calloc) || bytes >= m_atLeast;
    if (refuse)
        ++m_refused;
    return !refuse;
}

} // namespace vsm::test
