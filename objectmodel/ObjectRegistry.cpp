#include "objectmodel/ObjectRegistry.h"

#include "objectmodel/VqsObject.h"
#include "platform/ProcessFence.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using ReaderSlot = CObjectRegistry::ReaderSlot;

// A change announces itself before it looks at the readers; a reader
// announces itself before it looks for a change, so at least one of them sees
// the other. Readers are many and changes few: where the system can fence
// every thread of the process at once, the change does, and a reader's two
// steps need only stay in order in the compiled code (a full fence per read
// section was a quarter of a handle call). Otherwise both sides fence.
bool ChangeFencesReaders() {
    return vsm::platform::processFenceAvailable();
}
// Serialises changes.
std::mutex g_changeMutex;
// Guards the list of the slots of living threads. The list is never
// destroyed: objects may still go while the process exits.
std::mutex g_slotsMutex;
std::vector<ReaderSlot*>& Slots() {
    static auto* slots = new std::vector<ReaderSlot*>;
    return *slots;
}

// Takes the thread's slot off the list when the thread ends.
class SlotListing {
public:
    explicit SlotListing(ReaderSlot& slot) : m_slot(slot) {
        std::lock_guard<std::mutex> guard(g_slotsMutex);
        Slots().push_back(&m_slot);
        m_slot.listed = true;
    }
    ~SlotListing() {
        std::lock_guard<std::mutex> guard(g_slotsMutex);
        std::erase(Slots(), &m_slot);
        // Thread storage destroyed after this may still read.
        m_slot.entersLight = false;
        m_slot.ended = true;
    }
    SlotListing(const SlotListing&) = delete;
    SlotListing& operator=(const SlotListing&) = delete;

private:
    ReaderSlot& m_slot;
};

// The slot listed, so that a change sees it.
ReaderSlot& Listed(ReaderSlot& slot) {
    if (!slot.listed) {
        thread_local SlotListing listing(slot);
        // Only a listed slot is fenced by a change.
        slot.entersLight = ChangeFencesReaders();
    }
    return slot;
}

// Marks the thread as reading before it looks for a change.
void Announce(ReaderSlot& slot) {
    if (ChangeFencesReaders()) {
        slot.reading.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        slot.reading.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
}

} // namespace

void CObjectRegistry::ReadSection::Enter(ReaderSlot& slot) {
    if (slot.ended) [[unlikely]] {
        std::lock_guard<std::mutex> guard(g_slotsMutex);
        Slots().push_back(&slot);
    }
    // The change under way is the thread's own.
    if (slot.changeDepth > 0) {
        slot.reading.store(true, std::memory_order_relaxed);
        return;
    }
    Announce(Listed(slot));
    while (s_changing.load(std::memory_order_acquire)) {
        // Out of the way while the change runs, then in again.
        slot.reading.store(false, std::memory_order_release);
        { std::lock_guard<std::mutex> wait(g_changeMutex); }
        Announce(slot);
    }
}

void CObjectRegistry::ReadSection::LeaveEnded(ReaderSlot& slot) {
    std::lock_guard<std::mutex> guard(g_slotsMutex);
    std::erase(Slots(), &slot);
}

CObjectRegistry::ChangeSection::ChangeSection() {
    ReaderSlot& own = Listed(t_slot);
    if (own.changeDepth++ > 0)
        return;
    g_changeMutex.lock();
    s_changing.store(true);
    std::lock_guard<std::mutex> guard(g_slotsMutex);
    // A thread listed later takes the slots' lock after this one: it sees the
    // change announced. Only readers listed now need the fence.
    bool othersListed = false;
    for (const ReaderSlot* slot : Slots())
        othersListed = othersListed || slot != &own;
    if (ChangeFencesReaders() && othersListed)
        vsm::platform::processFence();
    // The calling thread's own sections (a lookup that led to a change) do not
    // count.
    for (const ReaderSlot* slot : Slots()) {
        while (slot != &own && slot->reading.load())
            std::this_thread::yield();
    }
}

CObjectRegistry::ChangeSection::~ChangeSection() {
    // Every change inside moves the generation: what its own thread found
    // before it may be gone.
    s_generation.fetch_add(1, std::memory_order_release);
    if (--t_slot.changeDepth > 0)
        return;
    s_changing.store(false);
    g_changeMutex.unlock();
}

CObjectRegistry::~CObjectRegistry() {
    // Objects still entered leave with the registry: nobody may keep them.
    s_generation.fetch_add(1, std::memory_order_release);
}

void CObjectRegistry::Reserve(size_t more) {
    ChangeSection change;
    // Entries, not ids, counted: an id with several is counted more than once.
    m_ids.Reserve(m_entries.size() + more);
}

void CObjectRegistry::Register(CVqsObject* object) {
    const CId id = object->GetObjectId();
    ChangeSection change;
    // Ids made here grow with the clock, and a download or a project load
    // brings them in the order they were made: the hint puts such an id after
    // the last entry without the walk down the tree, and any other id where a
    // plain emplace would, after the entries of an equal id.
    m_entries.emplace_hint(m_entries.end(), id, object);
    CIdTable::Entries& entries = m_ids.Add(id);
    entries.single = object;
    ++entries.count;
}

std::optional<CId> CObjectRegistry::Unregister(const CId& id, CVqsObject* object) {
    ChangeSection change;
    auto entry = m_entries.end();
    const auto [first, last] = m_entries.equal_range(id);
    for (auto it = first; it != last; ++it) {
        if (it->second == object) {
            entry = it;
            break;
        }
    }
    if (entry == m_entries.end()) {
        // The object's id changed under its entry (a stream rewrote it): the
        // entry must still go, or it would outlive the object.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second == object) {
                entry = it;
                break;
            }
        }
    }
    if (entry == m_entries.end())
        return std::nullopt;
    const CId key = entry->first;
    m_entries.erase(entry);
    Withdraw(key);
    if (m_ids.Contains(key))
        return std::nullopt;
    return key;
}

void CObjectRegistry::Withdraw(const CId& id) {
    CIdTable::Entries* found = m_ids.Find(id);
    if (!found)
        return;
    if (--found->count == 0) {
        m_ids.Remove(id);
    } else if (found->count == 1) {
        found->single = m_entries.find(id)->second;
    }
}

CVqsObject* CObjectRegistry::FindEntered(const CId& id) const {
    const CIdTable::Entries* found = m_ids.Find(id);
    if (!found)
        return nullptr;
    if (found->count == 1)
        return found->single;
    const auto [first, last] = m_entries.equal_range(id);
    for (auto it = first; it != last; ++it) {
        if (!it->second->IsFlaggedDeleted())
            return it->second;
    }
    return first->second;
}

CVqsObject* CObjectRegistry::Find(const CId& id) const {
    ReadSection reading;
    return FindEntered(id);
}

CVqsObject* CObjectRegistry::FindLive(const CId& id) const {
    ReadSection reading;
    CVqsObject* object = FindEntered(id);
    return object && !object->IsFlaggedDeleted() ? object : nullptr;
}
