#include "platform/window/KeptBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vsm::platform {
namespace {

constexpr size_t kLarge = size_t(50) << 20;

// Each test starts with no block kept.
class KeptBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        while (keptBlockCapacity() != 0)
            std::free(takeReceiveBlock(keptBlockCapacity()));
    }
    void TearDown() override { SetUp(); }
};

TEST_F(KeptBlockTest, AFreedLargeBlockTakesTheNextReceiveOfItsSizeOrLess) {
    uint8_t* first = takeReceiveBlock(kLarge);
    ASSERT_NE(first, nullptr);
    std::memset(first, 'a', kLarge);
    keepOrFree(first);
    EXPECT_GE(keptBlockCapacity(), kLarge);

    uint8_t* again = takeReceiveBlock(kLarge - 4096);
    EXPECT_EQ(again, first);
    EXPECT_EQ(keptBlockCapacity(), 0u);
    // Handed out once: the next receive gets a block of its own.
    uint8_t* other = takeReceiveBlock(kLarge);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, again);
    std::memset(other, 'b', kLarge);
    EXPECT_EQ(again[kLarge - 4097], 'a');
    keepOrFree(other);
    std::free(again);
}

TEST_F(KeptBlockTest, ALargerReceiveThanTheKeptBlockGetsAFreshOneAndLeavesItKept) {
    uint8_t* small = takeReceiveBlock(kLarge / 2);
    keepOrFree(small);
    const size_t capacity = keptBlockCapacity();
    ASSERT_GE(capacity, kLarge / 2);
    uint8_t* large = takeReceiveBlock(kLarge);
    ASSERT_NE(large, nullptr);
    std::memset(large, 'c', kLarge);
    EXPECT_EQ(keptBlockCapacity(), capacity);
    // Freed, the larger block replaces the smaller one.
    keepOrFree(large);
    EXPECT_GE(keptBlockCapacity(), kLarge);
}

// Kept at most what a receive takes at once: a host holds no more idle memory
// than that after the largest payload.
TEST_F(KeptBlockTest, SmallAndHugeBlocksAreFreedNotKept) {
    for (const size_t size :
         {size_t(0), size_t(4096), size_t(1) << 20, size_t(100) << 20, size_t(300) << 20}) {
        SCOPED_TRACE(size);
        void* block = std::malloc(size);
        keepOrFree(block);
        EXPECT_EQ(keptBlockCapacity(), 0u);
    }
    keepOrFree(nullptr);
    EXPECT_EQ(keptBlockCapacity(), 0u);
}

// What the process (or the host unloading the library) does at its end.
TEST_F(KeptBlockTest, ReleasingFreesTheKeptBlock) {
    uint8_t* block = takeReceiveBlock(kLarge);
    ASSERT_NE(block, nullptr);
    keepOrFree(block);
    ASSERT_GE(keptBlockCapacity(), kLarge);
    releaseKeptBlock();
    EXPECT_EQ(keptBlockCapacity(), 0u);
    releaseKeptBlock();
    EXPECT_EQ(keptBlockCapacity(), 0u);
}

} // namespace
} // namespace vsm::platform
