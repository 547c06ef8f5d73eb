#pragma once

#include "foundation/Id.h"

#include <cstddef>
#include <iterator>
#include <vector>

class CVqsObject;

// A child's place in its parent's children. Every object holds its own, so
// that entering a child takes no allocation; first and second read as the
// entry of a map by class id.
struct CChildEntry {
    CId first;
    CVqsObject* second = nullptr;
    CChildEntry* prev = nullptr;
    CChildEntry* next = nullptr;
};

// An object's children by class id, each class's in the order they were
// entered: one list linked through the children's own entries, and, per class
// held, where its run of children starts and ends. A parent holds children of
// a few classes at most, so a class is found by a walk over them; entering a
// child of a class already held, or leaving, takes no walk over the children.
// An iterator stays valid until its own entry leaves.
class CChildList {
public:
    class iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = CChildEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = CChildEntry*;
        using reference = CChildEntry&;

        iterator() = default;
        iterator(CChildEntry* entry, const CChildList* list) : m_entry(entry), m_list(list) {}

        CChildEntry& operator*() const { return *m_entry; }
        CChildEntry* operator->() const { return m_entry; }
        iterator& operator++() {
            m_entry = m_entry->next;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        // Back from the end is the last child.
        iterator& operator--() {
            m_entry = m_entry ? m_entry->prev : m_list->Last();
            return *this;
        }
        iterator operator--(int) {
            iterator before = *this;
            --*this;
            return before;
        }
        bool operator==(const iterator& other) const { return m_entry == other.m_entry; }

    private:
        CChildEntry* m_entry = nullptr;
        const CChildList* m_list = nullptr;
    };

    CChildList() = default;
    CChildList(const CChildList&) = delete;
    CChildList& operator=(const CChildList&) = delete;

    iterator begin() const { return {m_runs.empty() ? nullptr : m_runs.front().first, this}; }
    iterator end() const { return {nullptr, this}; }
    bool empty() const { return m_runs.empty(); }
    size_t size() const { return m_size; }
    // The first child of the class, or of the first class after it held.
    iterator lower_bound(const CId& classId) const;
    size_t count(const CId& classId) const;
    // The entry of the entry's own child, as the last of its class.
    iterator Enter(CChildEntry& entry, const CId& classId, CVqsObject* child);
    void erase(iterator entry);

private:
    struct Run {
        CId classId;
        CChildEntry* first;
        CChildEntry* last;
        size_t count;
    };

    CChildEntry* Last() const { return m_runs.empty() ? nullptr : m_runs.back().last; }
    // The run of the class, or where it would go.
    std::vector<Run>::iterator FindRun(const CId& classId);

    std::vector<Run> m_runs;
    size_t m_size = 0;
};
