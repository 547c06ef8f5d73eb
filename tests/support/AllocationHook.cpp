#include "tests/support/AllocationHook.h"

#include <cstdlib>
#include <limits>
#include <new>

// The sanitizers own the allocator: there the program keeps theirs and no hook
// is called.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VSM_KEEP_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VSM_KEEP_ALLOCATOR 1
#endif
#endif

namespace {

// A plain pointer, so that reading it allocates nothing even on a thread's
// first allocation.
thread_local vsm::test::AllocationHook* t_hook = nullptr;

// Unused where the sanitizer keeps its allocator.
[[maybe_unused]] bool Allow(std::size_t bytes, vsm::test::Allocator allocator) {
    vsm::test::AllocationHook* hook = t_hook;
    if (!hook)
        return true;
    // What the hook allocates itself is not asked about again.
    t_hook = nullptr;
    const bool allowed = hook->Allow(bytes, allocator);
    t_hook = hook;
    return allowed;
}

} // namespace

namespace vsm::test {

bool AllocationHook::Available() {
#ifdef VSM_KEEP_ALLOCATOR
    return false;
#else
    return true;
#endif
}

ScopedAllocationHook::ScopedAllocationHook(AllocationHook& hook) : m_displaced(t_hook) {
    t_hook = &hook;
}

ScopedAllocationHook::~ScopedAllocationHook() {
    t_hook = m_displaced;
}

} // namespace vsm::test

#ifndef VSM_KEEP_ALLOCATOR

// glibc's own calloc, which the replacement hands every allowed block to; its
// blocks are freed by the ordinary free.
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);

extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        return nullptr;
    if (!Allow(count * size, vsm::test::Allocator::Calloc))
        return nullptr;
    return __libc_calloc(count, size);
}

void* operator new(std::size_t size) {
    if (!Allow(size, vsm::test::Allocator::New))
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
