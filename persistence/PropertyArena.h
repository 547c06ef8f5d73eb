#pragma once

#include <cstddef>
#include <new>
#include <utility>

// The memory of the properties a bag reads from one stream. While a thread
// reads a stream into a bag (CPropertyArena::Loading), the bag takes the
// memory of its properties and of its list from the thread's current shared
// block, one piece after another with no room left between, so that objects
// loaded one after another, as a project's are, cost no allocation of their
// own for their properties and leave no unused room behind. A shared block
// goes when the last bag that took memory from it goes (its count of users is
// atomic: bags go on any thread), so a bag that goes early leaves its bytes
// until then; when only its thread still uses it, the thread starts over at
// its beginning.
//
// A property made there and destroyed before its bag keeps its bytes until the
// block goes, so only the loads that make a bag's properties use it, never the
// setters or merges a bag may see many times over: outside a load, and for
// what does not fit in the one block a bag took memory from, Allocate gives
// null and the caller takes the heap.
class CPropertyArena {
public:
    CPropertyArena() = default;
    ~CPropertyArena();
    CPropertyArena(const CPropertyArena&) = delete;
    CPropertyArena& operator=(const CPropertyArena&) = delete;

    // Marks the arena as the one this thread's load fills, for the scope.
    class Loading {
    public:
        // expectedBytes: about what the bag will take, so that it starts in a
        // block that has the room.
        Loading(CPropertyArena& arena, std::size_t expectedBytes);
        ~Loading();
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;

    private:
        CPropertyArena* m_displaced;
    };

    // size bytes aligned for a pointer, as every property class is, from the
    // thread's shared block; null outside this arena's load, or when the block
    // lacks the room. Throws std::bad_alloc when a new block cannot be had.
    void* Allocate(std::size_t size);
    // A T made in memory from Allocate and marked as such, so that its
    // CPropertyDeleter leaves its bytes to the block; null where Allocate
    // gives null.
    template <class T, class... Args> T* Make(Args&&... args) {
        void* room = Allocate(sizeof(T));
        if (!room)
            return nullptr;
        T* made = ::new (room) T(std::forward<Args>(args)...);
        made->MarkInArena();
        return made;
    }
    // size bytes from the block that holds neighbour (bytes from Allocate), for
    // what goes with it, such as a property's text; null unless that block is
    // the one the load running on this thread takes memory from and has the
    // room. The bytes go with the block, which outlives whatever it holds.
    static void* AllocateBeside(const void* neighbour, std::size_t size);
    // Whether the bytes came from Allocate: they go with the block, never by
    // themselves.
    bool Holds(const void* bytes) const noexcept;

    // Properties hold no member aligned beyond a pointer; max_align_t's 16
    // would leave a third of a small property's bytes as padding.
    static constexpr std::size_t kAlignment = alignof(void*);

    struct SharedBlock;

private:
    SharedBlock* m_block = nullptr;
};
