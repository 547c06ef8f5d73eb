#pragma once

#include "persistence/PropertyArena.h"

#include <cstddef>
#include <memory>

// A standard allocator over a bag's property arena, or over the heap when it
// has none or the arena gives nothing (outside the bag's load): a loaded bag
// keeps its list of properties in the block that holds the properties, one
// allocation fewer per object. Memory given back to an arena stays there until
// its block goes, so only a container that grows geometrically (a vector)
// uses one.
template <class T> class CArenaAllocator {
public:
    using value_type = T;

    explicit CArenaAllocator(CPropertyArena* arena = nullptr) noexcept : m_arena(arena) {}
    template <class U>
    CArenaAllocator(const CArenaAllocator<U>& other) noexcept : m_arena(other.GetArena()) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= CPropertyArena::kAlignment);
        if (m_arena && n <= static_cast<std::size_t>(-1) / sizeof(T)) {
            if (void* room = m_arena->Allocate(n * sizeof(T)))
                return static_cast<T*>(room);
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (!m_arena || !m_arena->Holds(block))
            std::allocator<T>().deallocate(block, n);
    }

    CPropertyArena* GetArena() const noexcept { return m_arena; }

    template <class U> bool operator==(const CArenaAllocator<U>& other) const noexcept {
        return m_arena == other.GetArena();
    }

private:
    CPropertyArena* m_arena;
};
