/*
 * Replaces the global operators new and delete for the whole program it is linked into, so that a
 * probe can see how large a request its own thread makes. The forms of new here end in Allocate,
 * which notes the size while the thread's flag is set. Probes on one thread share the same two
 * variables, so their lifetimes must not overlap.
 */
#include "tests/transport/AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_probing = false;
thread_local size_t t_largest = 0;

void* Allocate(size_t size) {
    if (t_probing && size > t_largest)
        t_largest = size;
    // malloc(0) may return null, which would read as a failure here, so a request for 0 bytes asks
    // for 1.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

} // namespace

AllocationProbe::AllocationProbe() {
    t_largest = 0;
    t_probing = true;
}

AllocationProbe::~AllocationProbe() {
    t_probing = false;
}

size_t AllocationProbe::Largest() const {
    return t_largest;
}

void* operator new(size_t size) {
    return Allocate(size);
}

void* operator new[](size_t size) {
    return Allocate(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept {
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
