#pragma once

#include "foundation/Id.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class CVqsObject;

// Each registered id with its number of entries, and the object while it has
// one: an open-addressed table, so that an id costs no allocation of its own.
// A byte per slot, apart from the slots, tells free slots from used ones and
// holds a few bits of the used one's hash: a probe reads the slots themselves
// only where those bits match, so that a miss (a new id, before it is
// registered) mostly reads the small byte array alone, and a growth fills
// only that array before it moves the ids over.
class CIdTable {
public:
    struct Entries {
        CVqsObject* single = nullptr;
        uint32_t count = 0;
    };

    // The id's entries, or null when it has none.
    Entries* Find(const CId& id);
    const Entries* Find(const CId& id) const;
    // The id's entries, made (count 0) when it had none. Valid until the next
    // Add, Reserve or Remove.
    Entries& Add(const CId& id);
    // Room for that many ids in all, so that as many adds take no growth.
    void Reserve(size_t ids);
    // Forgets the id; the last one gives the table's blocks back.
    void Remove(const CId& id);
    bool Contains(const CId& id) const { return Find(id) != nullptr; }

    // Where an id's probe starts, before the mask of the table's size; its
    // high bits make the slot's mark.
    static size_t Hash(const uint32_t words[4]);

private:
    struct Slot {
        uint32_t words[4];
        Entries entries;
    };
    struct FreeBlock {
        void operator()(void* block) const noexcept { std::free(block); }
    };

    static bool Same(const Slot& slot, const CId& id);
    // The mark of a used slot: never 0, which marks a free one.
    static uint8_t Mark(size_t hash) {
        return static_cast<uint8_t>(0x80u | (hash >> (sizeof(size_t) * 8 - 7)));
    }
    // The slot of the id, or the free slot where it would go.
    size_t Probe(const CId& id, size_t hash) const;
    // Moves the ids into a table of that many slots (a power of two).
    void Rehash(size_t slots);

    // One mark per slot; the slots are written only when used.
    std::unique_ptr<uint8_t[], FreeBlock> m_marks;
    std::unique_ptr<Slot[], FreeBlock> m_slots;
    size_t m_size = 0;
    size_t m_used = 0;
};
