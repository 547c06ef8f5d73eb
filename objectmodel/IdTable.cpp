#include "objectmodel/IdTable.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// At most half the slots are used, so that a probe stays short.
constexpr size_t kFirstSlots = 64;

size_t HashOf(const CId& id) {
    const uint32_t words[4] = {id.GetD1(), id.GetD2(), id.GetD3(), id.GetD4()};
    return CIdTable::Hash(words);
}

} // namespace

size_t CIdTable::Hash(const uint32_t words[4]) {
    // Every bit of every word reaches the low bits the mask keeps: ids that
    // differ only in one word's high bits (another user's, a server's
    // sequence) must not crowd one slot.
    const uint64_t high = (uint64_t{words[0]} << 32) | words[1];
    const uint64_t low = (uint64_t{words[2]} << 32) | words[3];
    uint64_t mixed = high * 0x9E3779B97F4A7C15ULL + low;
    mixed ^= mixed >> 32;
    mixed *= 0xD6E8FEB86659FD93ULL;
    return static_cast<size_t>(mixed ^ (mixed >> 32));
}

bool CIdTable::Same(const Slot& slot, const CId& id) {
    return slot.words[0] == id.GetD1() && slot.words[1] == id.GetD2() &&
           slot.words[2] == id.GetD3() && slot.words[3] == id.GetD4();
}

size_t CIdTable::Probe(const CId& id, size_t hash) const {
    const size_t mask = m_size - 1;
    const uint8_t mark = Mark(hash);
    size_t at = hash & mask;
    for (uint8_t seen = m_marks[at]; seen != 0; seen = m_marks[at]) {
        if (seen == mark && Same(m_slots[at], id))
            break;
        at = (at + 1) & mask;
    }
    return at;
}

const CIdTable::Entries* CIdTable::Find(const CId& id) const {
    if (m_used == 0)
        return nullptr;
    const size_t at = Probe(id, HashOf(id));
    if (m_marks[at] != 0)
        return &m_slots[at].entries;
    // An id looked for and missing is mostly added next (a downloaded object
    // is looked for, then read, then registered): its slot is on its way by
    // then, rather than missed twice.
    __builtin_prefetch(&m_slots[at], 1);
    return nullptr;
}

CIdTable::Entries* CIdTable::Find(const CId& id) {
    return const_cast<Entries*>(std::as_const(*this).Find(id));
}

CIdTable::Entries& CIdTable::Add(const CId& id) {
    if ((m_used + 1) * 2 > m_size)
        Rehash(m_size == 0 ? kFirstSlots : m_size * 2);
    const size_t hash = HashOf(id);
    const size_t at = Probe(id, hash);
    Slot& slot = m_slots[at];
    if (m_marks[at] == 0) {
        slot = Slot{{id.GetD1(), id.GetD2(), id.GetD3(), id.GetD4()}, {}};
        m_marks[at] = Mark(hash);
        ++m_used;
    }
    return slot.entries;
}

void CIdTable::Reserve(size_t ids) {
    size_t slots = m_size == 0 ? kFirstSlots : m_size;
    while (slots < ids * 2)
        slots *= 2;
    if (slots != m_size)
        Rehash(slots);
}

void CIdTable::Remove(const CId& id) {
    if (m_used == 0)
        return;
    const size_t mask = m_size - 1;
    size_t hole = Probe(id, HashOf(id));
    if (m_marks[hole] == 0)
        return;
    // Later slots of the run move back into the hole where their probe would
    // pass it, so that every probe still ends at its id or at a free slot.
    for (size_t next = (hole + 1) & mask; m_marks[next] != 0; next = (next + 1) & mask) {
        const size_t home = Hash(m_slots[next].words) & mask;
        const bool passesHole =
            hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (passesHole) {
            m_slots[hole] = m_slots[next];
            m_marks[hole] = m_marks[next];
            hole = next;
        }
    }
    m_marks[hole] = 0;
    if (--m_used == 0) {
        m_marks.reset();
        m_slots.reset();
        m_size = 0;
    }
}

void CIdTable::Rehash(size_t slots) {
    // The marks start free. The slots are filled too, though nothing reads a
    // free one: filled in order, fresh pages come in at once and their lines
    // stay warm for the ids written in hash order next, where a first touch
    // per id cost a miss to memory each.
    std::unique_ptr<uint8_t[], FreeBlock> marks(static_cast<uint8_t*>(std::malloc(slots)));
    std::unique_ptr<Slot[], FreeBlock> table(static_cast<Slot*>(std::malloc(slots * sizeof(Slot))));
    if (!marks || !table)
        throw std::bad_alloc();
    std::memset(marks.get(), 0, slots);
    std::memset(static_cast<void*>(table.get()), 0, slots * sizeof(Slot));
    const size_t mask = slots - 1;
    for (size_t from = 0; from < m_size; ++from) {
        if (m_marks[from] == 0)
            continue;
        size_t at = Hash(m_slots[from].words) & mask;
        while (marks[at] != 0)
            at = (at + 1) & mask;
        marks[at] = m_marks[from];
        table[at] = m_slots[from];
    }
    m_marks = std::move(marks);
    m_slots = std::move(table);
    m_size = slots;
}
