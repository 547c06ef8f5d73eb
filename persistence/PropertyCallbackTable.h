#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// A process-wide table that redirects a property class's getter or setter to a
// callback for chosen property ids. Each class builds its two tables with their
// built-in entries on first use and nothing adds entries afterwards, so a
// lookup needs no lock. The tables hold a handful of entries: a linear search
// beats any map.
template <class Callback> class CPropertyCallbackTable {
public:
    CPropertyCallbackTable() = default;
    CPropertyCallbackTable(std::initializer_list<std::pair<int32_t, Callback>> entries)
        : m_entries(entries) {}

    Callback Find(int32_t id) const {
        for (const auto& [entryId, callback] : m_entries) {
            if (entryId == id)
                return callback;
        }
        return nullptr;
    }

private:
    std::vector<std::pair<int32_t, Callback>> m_entries;
};
