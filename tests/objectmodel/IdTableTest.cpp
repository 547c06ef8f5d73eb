// The registry's table of ids: every id stays found through growth and through
// removals that move later ids of a probe run back.
#include "objectmodel/IdTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

auto* Tag(uint32_t n) {
    return reinterpret_cast<CVqsObject*>(static_cast<uintptr_t>(n + 1) * 8);
}

// Adds each id, new to the table, with its index's tag as its one entry.
void AddTagged(CIdTable& table, const std::vector<CId>& ids) {
    for (uint32_t i = 0; i < ids.size(); ++i) {
        CIdTable::Entries& entries = table.Add(ids[i]);
        ASSERT_EQ(entries.count, 0u) << "id " << i;
        entries.single = Tag(i);
        entries.count = 1;
    }
}

} // namespace

TEST(IdTable, IdsStayFoundThroughGrowthAndRemovals) {
    // Ids as they come: random ones, and runs that differ in one word only.
    std::mt19937 random(72);
    std::vector<CId> ids;
    for (uint32_t i = 0; i < 3000; ++i)
        ids.emplace_back(random(), random(), random(), random());
    for (uint32_t i = 0; i < 3000; ++i)
        ids.emplace_back(0x1234, 0, 0, i);
    for (uint32_t i = 0; i < 3000; ++i)
        ids.emplace_back(i, 0, 0, 7);

    CIdTable table;
    ASSERT_NO_FATAL_FAILURE(AddTagged(table, ids));
    EXPECT_EQ(table.Add(ids[5]).count, 1u) << "an id added again keeps its entries";

    std::vector<uint32_t> order(ids.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<bool> removed(ids.size(), false);
    for (size_t step = 0; step < order.size(); ++step) {
        const uint32_t gone = order[step];
        table.Remove(ids[gone]);
        removed[gone] = true;
        // A full check now and then: every removal may move other ids.
        if (step % 997 != 0 && step + 1 != order.size() / 2)
            continue;
        for (uint32_t i = 0; i < ids.size(); ++i) {
            const CIdTable::Entries* found = table.Find(ids[i]);
            if (removed[i]) {
                ASSERT_EQ(found, nullptr) << "id " << i << " after " << step + 1 << " removals";
            } else {
                ASSERT_NE(found, nullptr) << "id " << i << " after " << step + 1 << " removals";
                ASSERT_EQ(found->single, Tag(i));
            }
        }
    }
    EXPECT_FALSE(table.Contains(ids[0]));
    // Empty again, the table takes ids as a new one does.
    table.Remove(ids[0]);
    table.Add(ids[1]).count = 1;
    EXPECT_TRUE(table.Contains(ids[1]));
    EXPECT_FALSE(table.Contains(ids[2]));
}

// Home slots of ids that differ in one word only, in its low, middle or high
// bits, at a table of 256 slots: they spread, where a hash that left some
// bits out would crowd them into a few slots and make every probe long.
TEST(IdTable, IdsDifferingInAnyBitsSpreadOverTheSlots) {
    for (const int word : {0, 1, 2, 3}) {
        for (const int shift : {0, 12, 24}) {
            std::set<size_t> homes;
            for (uint32_t i = 1; i <= 128; ++i) {
                uint32_t words[4] = {0x1234u, 0x5678u, 0x9ABCu, 0xDEF0u};
                words[word] ^= (i & 0xFFu) << shift;
                homes.insert(CIdTable::Hash(words) & 255);
            }
            EXPECT_GE(homes.size(), 64u) << "word " << word << ", shift " << shift;
        }
    }
}

TEST(IdTable, IdsSharingAHomeSlotStayFoundAcrossTheTablesEnd) {
    // Ids whose probes start in the table's last slots at every size it
    // passes through crowd there: runs that start at the table's end wrap
    // round to its start, where the null and all-ones ids sit too.
    std::vector<CId> ids = {CId(0, 0, 0, 0), CId(~0u, ~0u, ~0u, ~0u)};
    for (uint32_t i = 1; ids.size() < 242; ++i) {
        const uint32_t words[4] = {0, 0, 0, i};
        if ((CIdTable::Hash(words) & 511) >= 504)
            ids.emplace_back(0, 0, 0, i);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 2; ++round) {
        CIdTable table;
        ASSERT_NO_FATAL_FAILURE(AddTagged(table, ids));
        std::vector<uint32_t> order(ids.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        std::vector<bool> removed(ids.size(), false);
        for (const uint32_t gone : order) {
            table.Remove(ids[gone]);
            removed[gone] = true;
            for (uint32_t i = 0; i < ids.size(); ++i) {
                const CIdTable::Entries* found = table.Find(ids[i]);
                ASSERT_EQ(found == nullptr, removed[i]) << "id " << i << " round " << round;
                if (found) {
                    ASSERT_EQ(found->single, Tag(i));
                }
            }
        }
    }
}

TEST(IdTable, ReservedRoomTakesItsIdsWithoutMovingThem) {
    std::vector<CId> ids;
    for (uint32_t i = 0; i < 5000; ++i)
        ids.emplace_back(0x5A5A, i, 0, i * 7);
    const std::vector<CId> before(ids.begin(), ids.begin() + 100);
    const std::vector<CId> after(ids.begin() + 100, ids.end());

    CIdTable table;
    ASSERT_NO_FATAL_FAILURE(AddTagged(table, before));
    table.Reserve(ids.size());
    for (uint32_t i = 0; i < before.size(); ++i) {
        const CIdTable::Entries* found = table.Find(ids[i]);
        ASSERT_NE(found, nullptr) << "id " << i << " after the reserve";
        ASSERT_EQ(found->single, Tag(i));
    }
    // Entries stay where they are while the reserved room lasts.
    const CIdTable::Entries* first = table.Find(ids[0]);
    for (const CId& id : after)
        table.Add(id).count = 1;
    EXPECT_EQ(table.Find(ids[0]), first);
    EXPECT_TRUE(table.Contains(ids.back()));
    // Less room than the table has already is no change.
    table.Reserve(10);
    EXPECT_EQ(table.Find(ids[0]), first);
}
