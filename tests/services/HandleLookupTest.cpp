// A handle remembers the object it found last: each case changes what its id
// leads to between two reads, and the second read must reach what a fresh
// lookup finds, never the object remembered.
#include "tests/services/HandleFixture.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VsmArrangement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vsm::test;

namespace {

class HandleLookupTest : public HandleTest {
protected:
    CVqsArrangement* Arrangement(int32_t tempo) {
        auto* arrangement = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        arrangement->SetInt32Property(PROP_TEMPO, tempo);
        return arrangement;
    }
};

} // namespace

TEST_F(HandleLookupTest, AnObjectDestroyedStaysGoneThoughANewOneTakesItsMemory) {
    CVqsArrangement* original = Arrangement(100);
    auto handle = HandleOf<CVsmArrangement>(original);
    ASSERT_EQ(handle->GetTempo(), 100);

    delete original;
    // Likely at the freed address; only its id tells it apart.
    CVqsArrangement* newcomer = Arrangement(120);
    EXPECT_EQ(Catch([&] { handle->GetTempo(); }).code, VSM_E_OBJECT_NOT_FOUND);
    handle->SetObjectId(newcomer->GetObjectId());
    EXPECT_EQ(handle->GetTempo(), 120);
}

TEST_F(HandleLookupTest, AReboundHandleReadsItsNewObject) {
    CVqsArrangement* first = Arrangement(100);
    CVqsArrangement* second = Arrangement(120);
    auto handle = HandleOf<CVsmArrangement>(first);
    ASSERT_EQ(handle->GetTempo(), 100);
    handle->SetObjectId(second->GetObjectId());
    EXPECT_EQ(handle->GetTempo(), 120);
    second->MarkDeleted();
    EXPECT_EQ(Catch([&] { handle->GetTempo(); }).code, VSM_E_OBJECT_DELETED);
}

// Readers on other threads enter their sections without a fence of their own
// while this thread registers and withdraws objects: each read still finds
// its object whole, and each change still waits for the readers.
TEST_F(HandleLookupTest, ReadsOnOtherThreadsMeetChangesWithoutHarm) {
    CVqsArrangement* kept = Arrangement(100);
    constexpr int kReaders = 3;
    std::vector<std::unique_ptr<CVsmArrangement>> handles;
    for (int i = 0; i < kReaders; ++i)
        handles.push_back(HandleOf<CVsmArrangement>(kept));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::atomic<int64_t> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&, i] {
            while (!stop) {
                if (handles[size_t(i)]->GetTempo() != 100)
                    ++wrong;
                ++reads;
            }
        });
    // Every reader has read at least once, so it is listed when the changes run.
    while (reads < kReaders * 10)
        std::this_thread::yield();
    for (int round = 0; round < 2000; ++round)
        delete Arrangement(round);
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(handles[0]->GetTempo(), 100);
}
