/*
 * Checks how progress tasks become one status text and how the measured speed weights are kept.
 * Tasks are created or added under an id, report through SetTaskDone, and the handler passes the
 * text of the leading task to a sink, which the fixture records in order. The weights are read
 * from the parameter block when a handler is constructed and are there again for the next one. The
 * shared instance and its sink outlast a single test, so the fixture resets both before and after
 * each.
 */
#include "progress/ProgressHandler.h"

#include "persistence/PrefParamBlock.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Comparisons with not-a-number are false, so a check that only asks for "too small" or "too
// large" would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Writes the four weights of the block as the next handler reads them.
void StoreWeights(float send, float receive, float zlib, float quib) {
    // No save is called: the values are in the store once this block has gone out of scope.
    StPrefParamBlock block(CProgressWeights::kParamBlock);
    block.m_floats[0] = send;
    block.m_floats[1] = receive;
    block.m_floats[2] = zlib;
    block.m_floats[3] = quib;
}

class ProgressHandlerTest : public ::testing::Test {
protected:
    struct Shown {
        std::string text;
        bool busy;
    };
    std::vector<Shown> shown;

    void SetUp() override {
        CProgressHandler::DeleteInstance();
        // The sink is set on the class, so it can be in place before the first handler exists and
        // misses none of its texts.
        CProgressHandler::SetStatusTextSink([this](const std::string& text, bool busy) {
            shown.push_back({text, busy});
        });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture and must be gone before the fixture is.
        CProgressHandler::SetStatusTextSink(nullptr);
        CProgressHandler::DeleteInstance();
    }
    static CProgressHandler& Handler() { return *CProgressHandler::GetInstance(); }
};

TEST_F(ProgressHandlerTest, StatusBarShowsTheHighestPriorityThenTheGreatestId) {
    CProgressHandler& handler = Handler();
    const int32_t first = handler.CreateIndeterminateTask("first", 2, false, nullptr);
    const int32_t second = handler.CreateIndeterminateTask("second", 2, true, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    const int32_t urgent = handler.CreateIndeterminateTask("urgent", 5, false, nullptr);
    // A fixed id loses a tie to the created ones.
    handler.AddIndeterminateTask(-3, "fixed", 2, false, nullptr);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "urgent");

    // A removal shows the next task at once.
    handler.RemoveTask(urgent);
    // With "urgent" gone three tasks share priority 2, with the ids 0, 1 and -3; the greatest, 1,
    // wins and brings its own busy flag along.
    EXPECT_EQ(handler.GetStatusText().first, "second");
    EXPECT_EQ(shown.back().text, "second");
    EXPECT_TRUE(shown.back().busy);
    // The last one gone leaves the bar empty.
    for (const int32_t id : {first, second, -3})
        handler.RemoveTask(id);
    EXPECT_EQ(shown.back().text, "");

    // Nothing is handed over when nothing changed.
    const size_t count = shown.size();
    handler.RefreshStatusText();
    EXPECT_EQ(shown.size(), count);
}

TEST_F(ProgressHandlerTest, PercentageTaskShowsFromItsFirstReport) {
    CProgressHandler& handler = Handler();
    const int32_t id = handler.CreatePercentageTask("Compressing", "song.wav", 100, 2);
    EXPECT_TRUE(shown.empty());
    handler.SetTaskDone(id, 45);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back().text, "Compressing song.wav (45%)...");
    EXPECT_TRUE(shown.back().busy);
}

TEST_F(ProgressHandlerTest, AnIdInUseLosesItsTaskAndUnknownIdsAreIgnored) {
    CProgressHandler& handler = Handler();
    int32_t oldCalls = 0;
    handler.AddTimeTask(7, "Old", "a", 10, 1,
                        [&](const std::string&, int32_t, bool) { ++oldCalls; });
    // The new task takes over id 7, so the report below reaches it and the old callback stays at
    // one call.
    handler.AddTimeTask(7, "New", "b", 10, 1, nullptr);
    handler.SetTaskDone(7, 5);
    EXPECT_EQ(oldCalls, 1); // only when it was added
    handler.SetTaskDone(99, 1);
    handler.AddAggregateWork(7, 100, 0); // not an aggregate task: nothing at all
    handler.RemoveTask(99);
    handler.RemoveAllTasks();
    EXPECT_EQ(handler.GetTaskText(7), std::nullopt);
    EXPECT_EQ(handler.GetStatusText().first, "");
}

TEST_F(ProgressHandlerTest, CallbackMayCallBackIntoTheHandler) {
    CProgressHandler& handler = Handler();
    std::optional<std::string> seen;
    handler.AddCountTask(3, "Sending", "files", 10, 0,
                         [&](const std::string&, int32_t, bool) { seen = handler.GetTaskText(3); });
    handler.SetTaskDone(3, 3);
    EXPECT_EQ(seen, "Sending files (3 of 10)...");
}

TEST_F(ProgressHandlerTest, WeightsFromTheStore) {
    struct Case {
        float stored[4];
        float send, receive, zlib, quib, storedZlib;
    } cases[] = {
        {{0, 0, 0, 0}, 30, 30, 1.2f, 6.5f, 1.2f},
        {{0.01f, 40, 2.5f, 7}, 75.01f, 40, 1.2f, 7, 2.5f},
        {{151, 0.02f, 31, 51}, 75.01f, 0.02f, 1.2f, 25.065f, 15.025f},
        {{150, 20, 0.04f, 0.12f}, 150, 20, 1.2f, 25.065f, 15.025f},
        // A damaged store never yields not-a-number weights.
        {{kNaN, kNaN, kNaN, kNaN}, 30, 30, 1.2f, 6.5f, 1.2f},
    };
    for (const Case& c : cases) {
        StoreWeights(c.stored[0], c.stored[1], c.stored[2], c.stored[3]);
        CProgressHandler handler;
        EXPECT_FLOAT_EQ(handler.GetSendWeight(), c.send);
        EXPECT_FLOAT_EQ(handler.GetReceiveWeight(), c.receive);
        EXPECT_FLOAT_EQ(handler.GetZlibWeight(), c.zlib);
        EXPECT_FLOAT_EQ(handler.GetQuibWeight(), c.quib);
        EXPECT_FLOAT_EQ(handler.GetStoredZlibWeight(), c.storedZlib);
    }
}

TEST_F(ProgressHandlerTest, SubmissionsAverageWithinTheirRangeAndPersist) {
    StoreWeights(30, 30, 1.2f, 6.5f);
    {
        // The first handler has its own block so that it is gone before the next one reads the
        // store.
        CProgressHandler handler;
        handler.SubmitSendWeight(100);
        // A new value moves the average by an eighth of the distance: 30 + (100 - 30) / 8 = 38.75.
        // For zlib below it is a fiftieth, 1.2 + 50 / 50 = 2.2, and for quib a quarter, 6.5 + 4 /
        // 4 = 7.5.
        EXPECT_FLOAT_EQ(handler.GetSendWeight(), 38.75f);
        handler.SubmitSendWeight(0.09f);
        handler.SubmitSendWeight(200);
        EXPECT_FLOAT_EQ(handler.GetSendWeight(), 38.75f);
        handler.SubmitReceiveWeight(38);
        EXPECT_FLOAT_EQ(handler.GetReceiveWeight(), 31);
        handler.SubmitZlibWeight(51.2f);
        EXPECT_FLOAT_EQ(handler.GetZlibWeight(), 2.2f);
        handler.SubmitQuibWeight(10.5f);
        EXPECT_FLOAT_EQ(handler.GetQuibWeight(), 7.5f);
    }
    // The next handler carries them over, but starts zlib afresh.
    CProgressHandler next;
    EXPECT_FLOAT_EQ(next.GetSendWeight(), 38.75f);
    EXPECT_FLOAT_EQ(next.GetQuibWeight(), 7.5f);
    EXPECT_FLOAT_EQ(next.GetStoredZlibWeight(), 2.2f);
    EXPECT_FLOAT_EQ(next.GetZlibWeight(), 1.2f);
}

TEST_F(ProgressHandlerTest, ScalingOutOfRangeFallsBack) {
    CProgressHandler handler;
    handler.ScaleZlibWeight(2);
    EXPECT_FLOAT_EQ(handler.GetZlibWeight(), 2.4f);
    // 2.4 * 50 = 120 is out of range, so the weight falls back to the middle value.
    handler.ScaleZlibWeight(100 / 2.0f);
    EXPECT_FLOAT_EQ(handler.GetZlibWeight(), 15.025f);
    CProgressHandler fresh;
    fresh.ScaleZlibWeight(100);
    EXPECT_FLOAT_EQ(fresh.GetZlibWeight(), 15.025f);
    fresh.ScaleZlibWeight(kNaN);
    EXPECT_FLOAT_EQ(fresh.GetZlibWeight(), 15.025f);
}

TEST_F(ProgressHandlerTest, AHeldHandlerOutlivesDeleteInstance) {
    // The caller shares ownership, so DeleteInstance only gives up the class's own hold.
    std::shared_ptr<CProgressHandler> held = CProgressHandler::Acquire();
    const int32_t id = held->CreatePercentageTask("Decompressing", "a.wav", 100, 2);
    CProgressHandler::DeleteInstance();
    held->SetTaskDone(id, 10); // still alive for the holder
    EXPECT_EQ(held->GetTaskText(id), "Decompressing a.wav (10%)...");
    // The next instance is a new object; the held one still occupies its address, so the two
    // pointers cannot be equal by chance.
    EXPECT_NE(CProgressHandler::GetInstance(), held.get());
}

} // namespace
