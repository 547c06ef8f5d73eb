#include "objectmodel/IdTable.h"

#include <utility>

namespace {

// At most half the slots are used, so that a probe stays short.
constexpr size_t kFirstSlots = 64;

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

size_t CIdTable::Probe(const CId& id) const {
    const uint32_t words[4] = {id.GetD1(), id.GetD2(), id.GetD3(), id.GetD4()};
    const size_t mask = m_slots.size() - 1;
    size_t at = Hash(words) & mask;
    while (m_slots[at].used && !Same(m_slots[at], id))
        at = (at + 1) & mask;
    return at;
}

const CIdTable::Entries* CIdTable::Find(const CId& id) const {
    if (m_used == 0)
        return nullptr;
    const Slot& slot = m_slots[Probe(id)];
    return slot.used ? &slot.entries : nullptr;
}

CIdTable::Entries* CIdTable::Find(const CId& id) {
    return const_cast<Entries*>(std::as_const(*this).Find(id));
}

CIdTable::Entries& CIdTable::Add(const CId& id) {
    if ((m_used + 1) * 2 > m_slots.size())
        Grow();
    Slot& slot = m_slots[Probe(id)];
    if (!slot.used) {
        slot.words[0] = id.GetD1();
        slot.words[1] = id.GetD2();
        slot.words[2] = id.GetD3();
        slot.words[3] = id.GetD4();
        slot.entries = Entries{};
        slot.used = true;
        ++m_used;
    }
    return slot.entries;
}

void CIdTable::Remove(const CId& id) {
    if (m_used == 0)
        return;
    const size_t mask = m_slots.size() - 1;
    size_t hole = Probe(id);
    if (!m_slots[hole].used)
        return;
    // Later slots of the run move back into the hole where their probe would
    // pass it, so that every probe still ends at its id or at a free slot.
    for (size_t next = (hole + 1) & mask; m_slots[next].used; next = (next + 1) & mask) {
        const size_t home = Hash(m_slots[next].words) & mask;
        const bool passesHole =
            hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (passesHole) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole].used = false;
    if (--m_used == 0)
        m_slots = {};
}

void CIdTable::Grow() {
    std::vector<Slot> old(m_slots.empty() ? kFirstSlots : m_slots.size() * 2, Slot{{}, {}, false});
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.used)
            continue;
        size_t at = Hash(slot.words) & mask;
        while (m_slots[at].used)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}
