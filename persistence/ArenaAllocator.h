#pragma once

#include "persistence/PropertyArena.h"

#include <cstddef>
#include <memory>

// A standard allocator over a bag's property arena, or over the heap when it
// has none: a loaded bag keeps its list of properties in the block that holds
// the properties, one allocation fewer per object. Memory given back to an
// arena stays there until the arena goes, so only a container that grows
// geometrically (a vector) uses one.
template <class T> class CArenaAllocator {
public:
    using value_type = T;

    explicit CArenaAllocator(CPropertyArena* arena = nullptr) noexcept : m_arena(arena) {}
    template <class U>
    CArenaAllocator(const CArenaAllocator<U>& other) noexcept : m_arena(other.GetArena()) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= CPropertyArena::kAlignment);
        if (!m_arena)
            return std::allocator<T>().allocate(n);
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(m_arena->Allocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (!m_arena)
            std::allocator<T>().deallocate(block, n);
    }

    CPropertyArena* GetArena() const noexcept { return m_arena; }

    template <class U> bool operator==(const CArenaAllocator<U>& other) const noexcept {
        return m_arena == other.GetArena();
    }

private:
    CPropertyArena* m_arena;
};
