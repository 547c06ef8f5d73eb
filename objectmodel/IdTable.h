#pragma once

#include "foundation/Id.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CVqsObject;

// Each registered id with its number of entries, and the object while it has
// one: an open-addressed table in one block, so that an id costs no
// allocation of its own and a lookup, hit or miss, mostly reads one line of
// memory.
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
    // Add or Remove.
    Entries& Add(const CId& id);
    // Forgets the id; the last one gives the table's block back.
    void Remove(const CId& id);
    bool Contains(const CId& id) const { return Find(id) != nullptr; }

    // Where an id's probe starts, before the mask of the table's size.
    static size_t Hash(const uint32_t words[4]);

private:
    struct Slot {
        uint32_t words[4];
        Entries entries;
        bool used;
    };

    static bool Same(const Slot& slot, const CId& id);
    // The slot of the id, or the free slot where it would go.
    size_t Probe(const CId& id) const;
    void Grow();

    std::vector<Slot> m_slots;
    size_t m_used = 0;
};
