#pragma once

#include "foundation/Id.h"
#include "objectmodel/IdTable.h"
#include "objectmodel/NodePool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

class CVqsObject;

// Every internal object by its id: the one place where an object is found by
// its id. An id may have more than one entry while a deleted object and a newly
// downloaded one share it; a lookup then prefers the one not flagged deleted.
// The entries are kept in id order, the order every walk over them sees; every
// id is also hashed with its number of entries, so that a lookup, hit or miss,
// reaches the ordered entries only for an id with several. Neither takes a
// heap block per object: the ordered entries' nodes come from a pool, the
// hash is one table.
//
// Lookups may run on any thread. Changes wait until no other thread is inside
// a ReadSection, and a thread that enters one while a change runs waits for it
// to end: an object a section found is not withdrawn, and so not freed, before
// the section ends. A public handle's call holds a section for its whole
// length, so that it sees its object whole or not at all.
class CObjectRegistry {
public:
    // The ids' own order, compared in line: every registration walks the tree.
    struct IdOrder {
        bool operator()(const CId& left, const CId& right) const noexcept {
            if (left.GetD1() != right.GetD1())
                return left.GetD1() < right.GetD1();
            if (left.GetD2() != right.GetD2())
                return left.GetD2() < right.GetD2();
            if (left.GetD3() != right.GetD3())
                return left.GetD3() < right.GetD3();
            return left.GetD4() < right.GetD4();
        }
    };
    using Entries = std::multimap<CId, CVqsObject*, IdOrder,
                                  CNodePoolAllocator<std::pair<const CId, CVqsObject*>>>;
    using const_iterator = Entries::const_iterator;

    // One per thread: how deep its sections nest, and whether it is inside
    // one, where a change can see it.
    struct ReaderSlot {
        std::atomic<bool> reading{false};
        int depth = 0;
        bool listed = false;
        // Listed, and changes fence this thread for it: its sections enter in
        // line, with no fence of their own.
        bool entersLight = false;
        // The thread is ending and its listing went with its other thread
        // storage: destructors that still run on it list the slot for each
        // outermost section.
        bool ended = false;
        // How deep the thread's own ChangeSections nest: its sections then
        // have no change to wait for.
        int changeDepth = 0;
    };

    // Marks the calling thread as reading registered objects for its life;
    // sections nest. A section never registers or withdraws objects (another
    // thread's change would wait for it while it waits for that change): work
    // that does holds a ChangeSection from its start instead.
    // In line, since every handle call opens one or two: a nested section
    // only counts.
    class ReadSection {
    public:
        ReadSection() {
            ReaderSlot& slot = t_slot;
            if (slot.depth++ == 0 && !EnterLight(slot))
                Enter(slot);
        }
        ~ReadSection() {
            ReaderSlot& slot = t_slot;
            if (--slot.depth == 0) {
                slot.reading.store(false, std::memory_order_release);
                if (slot.ended) [[unlikely]]
                    LeaveEnded(slot);
            }
        }
        ReadSection(const ReadSection&) = delete;
        ReadSection& operator=(const ReadSection&) = delete;

    private:
        // The outermost section's entry where it needs no fence and no change
        // runs; false otherwise (Enter then decides).
        static bool EnterLight(ReaderSlot& slot) {
            if (!slot.entersLight)
                return false;
            slot.reading.store(true, std::memory_order_relaxed);
            // The change's process fence orders this thread's two steps; the
            // compiler must keep them in order too.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            return !s_changing.load(std::memory_order_acquire);
        }
        // The outermost section's entry: marks the thread as reading once no
        // change runs.
        static void Enter(ReaderSlot& slot);
        // Takes an ended thread's slot off the list again.
        static void LeaveEnded(ReaderSlot& slot);
    };

    // Holds every other thread's sections off: waits until none is inside
    // one, and keeps new ones waiting until it ends. Nests on its thread, and
    // the thread's own sections inside it do not wait. Every registration and
    // withdrawal holds one; work that makes or destroys objects from a
    // handle's call holds one for the whole call, taken before any section of
    // its own (a change entered from inside a section would wait for another
    // thread's section while that thread waits for the change).
    class ChangeSection {
    public:
        ChangeSection();
        ~ChangeSection();
        ChangeSection(const ChangeSection&) = delete;
        ChangeSection& operator=(const ChangeSection&) = delete;
    };

    CObjectRegistry() : m_entries(CNodePoolAllocator<Entries::value_type>(&m_nodes)) {}
    CObjectRegistry(const CObjectRegistry&) = delete;
    CObjectRegistry& operator=(const CObjectRegistry&) = delete;
    ~CObjectRegistry();

    // Counts the changes to every registry, and their ends: while it stands,
    // every lookup answers as it did, so an object found then is still
    // registered. Read inside a ReadSection.
    static uint64_t Generation() { return s_generation.load(std::memory_order_acquire); }

    // Room for that many more ids, so that registering them moves no others.
    void Reserve(size_t more);
    // Adds an entry for the object under its current id.
    void Register(CVqsObject* object);
    // Removes the object's own entry under the id, or under whatever id it was
    // entered with when its id changed since. The id the entry had, when it
    // was the id's last entry; nothing otherwise.
    std::optional<CId> Unregister(const CId& id, CVqsObject* object);

    // The object entered under the id, the live one when there are several,
    // deleted objects included; null when none.
    CVqsObject* Find(const CId& id) const;
    // The same, deleted objects left out.
    CVqsObject* FindLive(const CId& id) const;

    // The ordered view, for the registry's owner on its own thread.
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    std::pair<const_iterator, const_iterator> equal_range(const CId& id) const {
        return m_entries.equal_range(id);
    }

private:
    CVqsObject* FindEntered(const CId& id) const;
    // Counts an entry of the id out of the hash after it left the ordered entries.
    void Withdraw(const CId& id);

    // Before the entries, which give their nodes back to it.
    CNodePool m_nodes;
    Entries m_entries;
    // How many entries each id has; the object is the entry's while it has one.
    CIdTable m_ids;

    // The calling thread's slot; plain thread storage, valid for the thread's
    // whole life.
    static thread_local ReaderSlot t_slot;
    // Moved after each change, before readers may enter again.
    static inline std::atomic<uint64_t> s_generation{0};
    // Set while a change runs (or waits for the readers to leave).
    static inline std::atomic<bool> s_changing{false};
};

inline thread_local CObjectRegistry::ReaderSlot CObjectRegistry::t_slot;
