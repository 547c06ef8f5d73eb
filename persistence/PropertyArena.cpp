#include "persistence/PropertyArena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

struct CPropertyArena::SharedBlock {
    // The bags that took memory from the block, and the thread while the block
    // is its current one.
    std::atomic<std::size_t> users{1};
    unsigned char* next;
    unsigned char* end;

    unsigned char* Start();
};

namespace {

using SharedBlock = CPropertyArena::SharedBlock;

// A whole block, its header included: large enough that the room a bag
// expects and does not find at a block's end is a small part of it, small
// enough that a few objects kept long hold little beside them.
constexpr std::size_t kBlockBytes = 32 * 1024;
constexpr std::size_t kHeader = (sizeof(SharedBlock) + CPropertyArena::kAlignment - 1) /
                                CPropertyArena::kAlignment * CPropertyArena::kAlignment;
constexpr std::size_t kRoom = kBlockBytes - kHeader;

// This thread's block, which new loads take memory from, and the arena its
// load fills. Trivial, so that a bag going at the thread's end still finds them.
thread_local SharedBlock* t_current = nullptr;
thread_local CPropertyArena* t_loading = nullptr;

void Release(SharedBlock* block) noexcept {
    if (block->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~SharedBlock();
        ::operator delete(block);
    }
}

// Gives up the thread's use of its block when the thread ends.
class CThreadBlock {
public:
    CThreadBlock() = default;
    ~CThreadBlock() {
        if (t_current)
            Release(std::exchange(t_current, nullptr));
    }
    CThreadBlock(const CThreadBlock&) = delete;
    CThreadBlock& operator=(const CThreadBlock&) = delete;
};

// A new block for this thread in place of its current one; null when memory
// runs out.
SharedBlock* StartBlock() noexcept {
    static thread_local CThreadBlock releaseAtExit;
    (void)releaseAtExit;
    void* raw = ::operator new(kBlockBytes, std::nothrow);
    if (!raw)
        return nullptr;
    auto* block = new (raw) SharedBlock;
    block->next = block->Start();
    block->end = block->next + kRoom;
    if (t_current)
        Release(t_current);
    t_current = block;
    return block;
}

} // namespace

unsigned char* CPropertyArena::SharedBlock::Start() {
    return reinterpret_cast<unsigned char*>(this) + kHeader;
}

CPropertyArena::Loading::Loading(CPropertyArena& arena, std::size_t expectedBytes)
    : m_displaced(std::exchange(t_loading, &arena)) {
    if (arena.m_block)
        return;
    SharedBlock* block = t_current;
    // Only this thread adds users to its block: when no bag uses it any
    // longer, whichever thread freed the last, it starts over.
    if (block && block->users.load(std::memory_order_acquire) == 1)
        block->next = block->Start();
    if (!block ||
        static_cast<std::size_t>(block->end - block->next) < std::min(expectedBytes, kRoom))
        block = StartBlock();
    if (!block)
        return;
    block->users.fetch_add(1, std::memory_order_relaxed);
    arena.m_block = block;
}

CPropertyArena::Loading::~Loading() {
    t_loading = m_displaced;
}

CPropertyArena::~CPropertyArena() {
    if (m_block)
        Release(m_block);
}

void* CPropertyArena::Allocate(std::size_t size) {
    if (t_loading != this || !m_block || m_block != t_current)
        return nullptr;
    size = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (static_cast<std::size_t>(m_block->end - m_block->next) < size)
        return nullptr;
    void* room = m_block->next;
    m_block->next += size;
    return room;
}

void* CPropertyArena::AllocateBeside(const void* neighbour, std::size_t size) {
    CPropertyArena* arena = t_loading;
    if (!arena || !arena->Holds(neighbour))
        return nullptr;
    return arena->Allocate(size);
}

bool CPropertyArena::Holds(const void* bytes) const noexcept {
    if (!m_block)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(m_block) + kHeader;
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    return at >= start && at < start + kRoom;
}
