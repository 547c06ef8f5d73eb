// The children of an object: sorted by class, each class in the order its
// children came, whatever order the classes come in; a child leaving from
// anywhere in a run leaves the others in order.
#include "objectmodel/ChildList.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

auto* Child(int n) {
    return reinterpret_cast<CVqsObject*>(static_cast<uintptr_t>(n + 1) * 8);
}

CId Class(uint32_t n) {
    return CId(0, 0, 0, n);
}

// The children as "class:child" in the list's order, forwards and, to check
// the links back, backwards from the end.
std::pair<std::string, std::string> Order(const CChildList& list) {
    std::string forwards;
    for (const CChildEntry& entry : list) {
        forwards += std::to_string(entry.first.GetD4()) + ":" +
                    std::to_string(reinterpret_cast<uintptr_t>(entry.second) / 8 - 1) + " ";
    }
    std::vector<std::string> backwards;
    for (auto it = list.end(); it != list.begin();) {
        --it;
        backwards.insert(backwards.begin(),
                         std::to_string(it->first.GetD4()) + ":" +
                             std::to_string(reinterpret_cast<uintptr_t>(it->second) / 8 - 1) + " ");
    }
    std::string joined;
    for (const std::string& item : backwards)
        joined += item;
    return {forwards, joined};
}

} // namespace

TEST(ChildList, ClassesInOrderAndEachClassInArrival) {
    // Classes arrive last, first, between and last again.
    const std::vector<std::pair<uint32_t, int>> arrivals = {{5, 0}, {5, 1}, {2, 2}, {9, 3}, {5, 4},
                                                            {2, 5}, {7, 6}, {9, 7}, {1, 8}};
    std::array<CChildEntry, 9> entries;
    CChildList list;
    for (const auto& [klass, child] : arrivals) {
        const auto entered = list.Enter(entries[child], Class(klass), Child(child));
        EXPECT_EQ(entered->second, Child(child));
    }
    const std::string expected = "1:8 2:2 2:5 5:0 5:1 5:4 7:6 9:3 9:7 ";
    EXPECT_EQ(Order(list), std::make_pair(expected, expected));
    EXPECT_EQ(list.size(), 9u);
    EXPECT_EQ(list.count(Class(5)), 3u);
    EXPECT_EQ(list.count(Class(6)), 0u);
    EXPECT_EQ(list.lower_bound(Class(5))->second, Child(0));
    EXPECT_EQ(list.lower_bound(Class(6))->second, Child(6)) << "the next class held";
    EXPECT_EQ(list.lower_bound(Class(10)), list.end());
}

TEST(ChildList, LeavingFromAnyPlaceKeepsTheRestInOrder) {
    struct Case {
        const char* name;
        std::vector<int> leaving;
        const char* left;
        // The first child to leave back again.
        const char* back;
    };
    // Children 0-2 of class 3, 3-4 of class 4, 5 of class 8.
    const Case cases[] = {
        {"a run's first", {0}, "3:1 3:2 4:3 4:4 8:5 ", "3:1 3:2 3:0 4:3 4:4 8:5 "},
        {"a run's middle", {1}, "3:0 3:2 4:3 4:4 8:5 ", "3:0 3:2 3:1 4:3 4:4 8:5 "},
        {"a run's last", {2}, "3:0 3:1 4:3 4:4 8:5 ", "3:0 3:1 3:2 4:3 4:4 8:5 "},
        {"a whole run between others", {3, 4}, "3:0 3:1 3:2 8:5 ", "3:0 3:1 3:2 4:3 8:5 "},
        {"the first run", {1, 0, 2}, "4:3 4:4 8:5 ", "3:1 4:3 4:4 8:5 "},
        {"the last run", {5}, "3:0 3:1 3:2 4:3 4:4 ", "3:0 3:1 3:2 4:3 4:4 8:5 "},
        {"everything", {5, 0, 3, 1, 4, 2}, "", "8:5 "},
    };
    for (const Case& c : cases) {
        std::array<CChildEntry, 6> entries;
        CChildList list;
        const uint32_t classes[] = {3, 3, 3, 4, 4, 8};
        for (int i = 0; i < 6; ++i)
            list.Enter(entries[i], Class(classes[i]), Child(i));
        for (const int gone : c.leaving)
            list.erase(CChildList::iterator(&entries[gone], &list));
        EXPECT_EQ(Order(list), std::make_pair(std::string(c.left), std::string(c.left))) << c.name;
        EXPECT_EQ(list.size(), 6 - c.leaving.size()) << c.name;
        EXPECT_EQ(list.empty(), c.leaving.size() == 6) << c.name;
        const int back = c.leaving.front();
        list.Enter(entries[back], Class(classes[back]), Child(back));
        EXPECT_EQ(Order(list), std::make_pair(std::string(c.back), std::string(c.back))) << c.name;
    }
}
