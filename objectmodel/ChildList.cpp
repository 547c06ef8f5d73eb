/*
 * Keeps a parent's children in one doubly linked list, with a table of runs sorted by ascending
 * class id that marks where each class begins and ends. Lookups read only the table, while Enter
 * and erase update table and links together, so the last entry of one run always links to the
 * first of the next.
 */
#include "objectmodel/ChildList.h"

#include <algorithm>

// Gives the first run whose id is not below classId, which may belong to another class or be
// end(), so a caller that needs the class itself must compare.
std::vector<CChildList::Run>::iterator CChildList::FindRun(const CId& classId) {
    return std::find_if(m_runs.begin(), m_runs.end(),
                        [&](const Run& run) { return !(run.classId < classId); });
}

CChildList::iterator CChildList::lower_bound(const CId& classId) const {
    for (const Run& run : m_runs) {
        if (!(run.classId < classId))
            return {run.first, this};
    }
    return end();
}

size_t CChildList::count(const CId& classId) const {
    for (const Run& run : m_runs) {
        if (run.classId == classId)
            return run.count;
    }
    return 0;
}

CChildList::iterator CChildList::Enter(CChildEntry& entry, const CId& classId, CVqsObject* child) {
    // The last class held first: a long run of one class (a project's clips)
    // finds its run at once.
    auto run =
        !m_runs.empty() && m_runs.back().classId == classId ? m_runs.end() - 1 : FindRun(classId);
    const bool held = run != m_runs.end() && run->classId == classId;
    // A class new to the children starts its run after the runs of the
    // classes before it.
    CChildEntry* before = held ? run->last : run == m_runs.begin() ? nullptr : std::prev(run)->last;
    // Read before the insert below changes the front run. With runs A(a1, a2) and C(c1), a first B
    // gets before = a2 and after = c1.
    CChildEntry* after = before ? before->next : m_runs.empty() ? nullptr : m_runs.front().first;
    if (held) {
        run->last = &entry;
        ++run->count;
    } else {
        m_runs.insert(run, Run{classId, &entry, &entry, 1});
    }
    entry.first = classId;
    entry.second = child;
    entry.prev = before;
    entry.next = after;
    if (before)
        before->next = &entry;
    if (after)
        after->prev = &entry;
    ++m_size;
    return {&entry, this};
}

void CChildList::erase(iterator position) {
    CChildEntry& entry = *position;
    // The entry must be in this list with its class id unchanged, since that id finds its run.
    const auto run = FindRun(entry.first);
    if (run->first == &entry)
        run->first = entry.next;
    if (run->last == &entry)
        run->last = entry.prev;
    // A run's sole entry has just moved both ends onto neighbouring classes, so the run must go.
    if (--run->count == 0)
        m_runs.erase(run);
    if (entry.prev)
        entry.prev->next = entry.next;
    if (entry.next)
        entry.next->prev = entry.prev;
    entry.prev = nullptr;
    entry.next = nullptr;
    --m_size;
}
