#include "platform/window/KeptBlock.h"

#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace vsm::platform {
namespace {

// Smaller blocks come from the allocator's own free lists, already warm.
constexpr size_t kKeepAtLeast = size_t(8) << 20;
// The most memory held for a receive that may never come, in a host's process
// too: what a receive takes at once. A larger payload grows its block as its
// bytes come anyway.
constexpr size_t kKeepAtMost = size_t(64) << 20;

struct Kept {
    std::mutex mutex;
    void* block = nullptr;
    size_t capacity = 0;
};

Kept& kept() {
    // Never destroyed: blocks may be freed by threads that outlive statics.
    // Built in place, not on the heap: a module's end may be the first to ask
    // (releasing at unload), and nothing would free it after that.
    alignas(Kept) static unsigned char storage[sizeof(Kept)];
    static Kept* state = new (storage) Kept();
    return *state;
}

// Asks for huge pages behind a large fresh block: filled 4 KiB at a time, a
// 50 MB block costs 12,800 page faults. Only advice: without transparent huge
// pages nothing changes.
void adviseHugePages(uint8_t* block, size_t size) {
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (size < 2 * kHugePage)
        return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + size;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace

uint8_t* takeReceiveBlock(size_t size) {
    if (size >= kKeepAtLeast) {
        Kept& state = kept();
        std::lock_guard lock(state.mutex);
        if (state.block && state.capacity >= size) {
            void* block = state.block;
            state.block = nullptr;
            state.capacity = 0;
            return static_cast<uint8_t*>(block);
        }
    }
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (block)
        adviseHugePages(block, size);
    return block;
}

void keepOrFree(void* block) {
    if (!block)
        return;
    // The allocator's own count: what was asked for, or more.
    const size_t capacity = ::malloc_usable_size(block);
    if (capacity >= kKeepAtLeast && capacity <= kKeepAtMost) {
        Kept& state = kept();
        std::unique_lock lock(state.mutex);
        // The larger block serves more receives; the other one goes.
        if (capacity > state.capacity) {
            void* other = state.block;
            state.block = block;
            state.capacity = capacity;
            lock.unlock();
            std::free(other);
            return;
        }
    }
    std::free(block);
}

void releaseKeptBlock() {
    void* block = nullptr;
    {
        Kept& state = kept();
        std::lock_guard lock(state.mutex);
        block = std::exchange(state.block, nullptr);
        state.capacity = 0;
    }
    std::free(block);
}

namespace {

// Its end frees the block at exit, or when a host unloads the library.
struct ReleasedAtEnd {
    ~ReleasedAtEnd() { releaseKeptBlock(); }
} g_releasedAtEnd;

} // namespace

size_t keptBlockCapacity() {
    Kept& state = kept();
    std::lock_guard lock(state.mutex);
    return state.capacity;
}

} // namespace vsm::platform
