#include "delivery/packing/MeteredStore.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Counts its calls; cancels from the given call on (0: never).
int g_calls = 0;
int g_cancelFrom = 0;

int32_t CountingCallback(int32_t, int32_t, int32_t) {
    ++g_calls;
    return g_cancelFrom != 0 && g_calls >= g_cancelFrom ? DELIVERY_CANCELLED : VSM_OK;
}

class MeteredStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = 0;
        g_cancelFrom = 0;
    }
};

// A cancel stops the coder at its next read or write: every later one moves
// nothing, and the callback is not asked again.
TEST_F(MeteredStoreTest, ACancelMovesNothingMoreAndAsksNoMore) {
    constexpr uint32_t kSize = 1024 * 1024;
    void* block = std::malloc(kSize); // the buffer takes it over
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, kSize);
    CPersistentMemoryBuffer source(block, kSize);
    CPersistentMemoryBuffer sink(4096);
    CWorkMeter meter(&CountingCallback, 1, WORK_KIND_LOSSLESS);
    CMeteredStore in(source, meter, 1, 0);
    CMeteredStore out(sink, meter, 0, -1);
    g_cancelFrom = 2;
    std::vector<uint8_t> piece(256 * 1024);
    EXPECT_EQ(in.Read(piece.data(), 1, static_cast<unsigned>(piece.size())), piece.size());
    EXPECT_EQ(in.Read(piece.data(), 1, static_cast<unsigned>(piece.size())), 0u);
    EXPECT_EQ(meter.Stopped(), DELIVERY_CANCELLED);
    EXPECT_EQ(in.Read(piece.data(), 1, static_cast<unsigned>(piece.size())), 0u);
    EXPECT_EQ(out.Write(piece.data(), 1, 16), 0u);
    EXPECT_EQ(sink.GetSize(), 0);
    EXPECT_EQ(meter.Flush(), DELIVERY_CANCELLED);
    EXPECT_EQ(g_calls, 2);
}

// Damaged data that would restore past its length stops before the write.
TEST_F(MeteredStoreTest, AWritePastTheLimitStopsWithoutWriting) {
    CPersistentMemoryBuffer sink(4096);
    CWorkMeter meter(&CountingCallback, 1, WORK_KIND_LOSSLESS);
    CMeteredStore out(sink, meter, 0, 1);
    out.SetWriteLimit(10);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(out.Write(bytes, 1, 8), 8u);
    EXPECT_EQ(out.Write(bytes, 1, 3), 0u);
    EXPECT_EQ(meter.Stopped(), VSM_E_UNKNOWN);
    EXPECT_EQ(sink.GetSize(), 8);
    EXPECT_EQ(out.Write(bytes, 1, 1), 0u);
}

} // namespace
