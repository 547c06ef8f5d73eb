#include "tests/support/FailingAllocation.h"

#include <cstdlib>
#include <limits>
#include <new>

// The sanitizers own the allocator: there the program keeps theirs and the
// tests that need refusals skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VSM_KEEP_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VSM_KEEP_ALLOCATOR 1
#endif
#endif

namespace {

// This thread's arming: plain values, so that reading them allocates nothing
// even on a thread's first allocation.
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
thread_local bool t_blocksOnly = false;
thread_local std::size_t t_atLeast = kNever;
thread_local uint64_t t_refused = 0;

// Unused where the sanitizer keeps its allocator.
[[maybe_unused]] bool Refuse(std::size_t bytes, bool isBlock) {
    const bool refuse = (isBlock && t_blocksOnly) || bytes >= t_atLeast;
    if (refuse)
        ++t_refused;
    return refuse;
}

} // namespace

namespace vsm::test {

bool FailingAllocation::Available() {
#ifdef VSM_KEEP_ALLOCATOR
    return false;
#else
    return true;
#endif
}

FailingAllocation FailingAllocation::Blocks() {
    return FailingAllocation(true, kNever);
}

FailingAllocation FailingAllocation::AtLeast(std::size_t bytes) {
    return FailingAllocation(false, bytes);
}

FailingAllocation::FailingAllocation(bool blocksOnly, std::size_t atLeast) {
    t_refused = 0;
    t_blocksOnly = blocksOnly;
    t_atLeast = atLeast;
}

FailingAllocation::~FailingAllocation() {
    t_blocksOnly = false;
    t_atLeast = kNever;
}

uint64_t FailingAllocation::Refused() const {
    return t_refused;
}

} // namespace vsm::test

#ifndef VSM_KEEP_ALLOCATOR

// glibc's own calloc, which the replacement hands every allowed block to; its
// blocks are freed by the ordinary free.
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);

extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > kNever / size)
        return nullptr;
    if (Refuse(count * size, true))
        return nullptr;
    return __libc_calloc(count, size);
}

void* operator new(std::size_t size) {
    if (Refuse(size, false))
        throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

#endif
