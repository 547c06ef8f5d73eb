/*
 * Checks the texts, percentages and time estimates of the progress tasks, and the shares an
 * aggregate task gives its kinds of work. The estimate tests pass each task a clock that stands
 * still until the test advances it, so nothing sleeps and the expected times can be worked out by
 * hand. Such a test sets or adds work, advances the clock, then reads the text. The order matters,
 * because a text read twice in one second can come from a cache.
 */
#include "progress/AggregateTask.h"
#include "progress/ProgressWeights.h"
#include "progress/RemainingTime.h"
#include "progress/TimeTask.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vsm::progress;

namespace {

// A clock the test moves by hand.
struct FakeClock {
    // Get's lambda copies this pointer, not the time, so a clock already handed to a task sees
    // every later Advance. It also lets Advance be const: the pointer stays the same while the
    // time behind it moves.
    std::shared_ptr<time_t> now = std::make_shared<time_t>(1000000);
    ProgressClock Get() const {
        return [now = now] { return *now; };
    }
    void Advance(time_t seconds) const { *now += seconds; }
};

TEST(ProgressTaskText, PercentageAndCountLines) {
    CPercentageTask percentage("Compressing", "T", 100, 2);
    EXPECT_EQ(percentage.GetText(), "Compressing T...");
    percentage.SetDone(45);
    EXPECT_EQ(percentage.GetText(), "Compressing T (45%)...");

    CCountTask count("S", "T", 10, 0, nullptr);
    count.SetDone(3);
    EXPECT_EQ(count.GetText(), "S T (3 of 10)...");
}

TEST(ProgressTaskText, ZeroTotalShowsNoPercentage) {
    CPercentageTask percentage("Compressing", "T", 0, 2);
    percentage.SetDone(5);
    EXPECT_EQ(percentage.GetText(), "Compressing T...");
    EXPECT_EQ(percentage.GetPercent(), 0);
}

TEST(ProgressTaskText, RemainingTimePhrases) {
    struct Case {
        int64_t seconds;
        const char* timeTask;
        // 3660 s is 1 hour 1 minute: the time task drops the minute, the aggregate keeps it. 2 h
        // 20 min goes to the nearest half hour in the first and stays exact in the second, and
        // past 48 hours only the aggregate stops counting.
        const char* aggregate;
    } cases[] = {
        {0, "", ""},
        {1, "About 1 second remaining", "About 1 second remaining"},
        {45, "About 45 seconds remaining", "About 45 seconds remaining"},
        {74, "About 1 minute remaining", "About 1 minute remaining"},
        {90, "About 1 1/2 minutes remaining", "About 1 1/2 minutes remaining"},
        {130, "About 2 minutes remaining", "About 2 minutes remaining"},
        {3600, "About 1 hour remaining", "About 1 hour remaining"},
        {3660, "About 1 hour remaining", "About 1 hour 1 minute remaining"},
        {2 * 3600 + 20 * 60, "About 2 1/2 hours remaining", "About 2 hours 20 minutes remaining"},
        {48 * 3600, "About 48 hours remaining", "About 48 hours remaining"},
        {49 * 3600, "About 49 hours remaining", "Over 48 hours remaining"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimeTaskRemainingPhrase(c.seconds), c.timeTask);
        EXPECT_EQ(AggregateRemainingPhrase(c.seconds), c.aggregate);
    }
}

TEST(ProgressTaskText, SizeTexts) {
    EXPECT_EQ(ProgressSizeText(800), "800");
    EXPECT_EQ(ProgressSizeText(2048), "2.0 KB");
    EXPECT_EQ(ProgressSizeText(3 * 1048576 + 524288), "3.5 MB");
}

TEST(TimeTask, EstimatesAfterTheFirstSecondsAndCachesWithinASecond) {
    FakeClock clock;
    CTimeTask task("Receiving", "", 800, 0, nullptr, clock.Get());
    EXPECT_EQ(task.GetText(), ""); // the second of its creation
    clock.Advance(1);
    task.SetDone(400);
    EXPECT_EQ(task.GetText(), "Receiving 50% of 800...  "); // too early for an estimate
    task.SetDone(600);
    // 600 of 800 would read 75%, but the clock has not moved since the last text, so that one is
    // returned again.
    EXPECT_EQ(task.GetText(), "Receiving 50% of 800...  "); // same second, same text
    clock.Advance(59);
    // 400 done in 1 + 59 = 60 s leaves 400 at the same pace, hence one minute.
    task.SetDone(400);
    EXPECT_EQ(task.GetText(), "Receiving 50% of 800...  About 1 minute remaining");

    // A restart measures from the amount done then.
    task.Restart();
    clock.Advance(10);
    // Since the restart at 400, 200 more came in 10 s and 200 are left, hence 10 seconds. Measured
    // from the start, 600 in 70 s would give about 23.
    task.SetDone(600);
    EXPECT_EQ(task.GetText(), "Receiving 75% of 800...  About 10 seconds remaining");
}

TEST(TimeTask, TotalEqualToTheBaseShowsNoEstimate) {
    FakeClock clock;
    CTimeTask task("Receiving", "song.wav", 0, 0, nullptr, clock.Get());
    clock.Advance(100);
    EXPECT_EQ(task.GetText(), "Receiving song.wav...  ");
}

class AggregateTaskTest : public ::testing::Test {
protected:
    CProgressWeights weights;
    FakeClock clock;
    bool receivingDelivery = false;

    // The lambda reads receivingDelivery when the task calls it, so a test can flip the flag after
    // the task is made. It captures the fixture, which must outlive the task.
    std::unique_ptr<CAggregateTask> Make(int64_t total, ProgressTaskCallback callback = nullptr) {
        return std::make_unique<CAggregateTask>(
            "Sending", "song", total, false, std::move(callback), weights,
            [this] { return receivingDelivery; }, clock.Get());
    }
};

TEST_F(AggregateTaskTest, SharesFollowTheWorkDone) {
    auto task = Make(1000);
    task->AddWork(600, 0);
    task->GetPercent();
    EXPECT_NEAR(task->GetShares().network, 0.92f, 1e-6);
    EXPECT_NEAR(task->GetShares().zlib, 0.04f, 1e-6);
    EXPECT_NEAR(task->GetShares().lossless, 0.04f, 1e-6);

    // While a delivery is received the shares stay as set.
    receivingDelivery = true;
    task->SetShares(0.5f, 0.25f, 0.25f);
    task->AddWork(100, 2);
    task->GetPercent();
    // 0.5 has an exact float value, so plain equality is enough to show that the 100 units of kind
    // 2 moved nothing.
    EXPECT_EQ(task->GetShares().network, 0.5f);
}

TEST_F(AggregateTaskTest, PercentNeverFallsWhileWorkIsAddedButSetDoneLowersIt) {
    std::vector<int32_t> seen;
    auto task = Make(1000, [&](const std::string&, int32_t percent, bool busy) {
        EXPECT_TRUE(busy);
        seen.push_back(percent);
    });
    int32_t last = 0;
    // The kinds are mixed so that the shares shift between steps; the percentage must hold its
    // level even then.
    for (int32_t kind : {0, 2, 3, 0, 2, 3, 1}) {
        task->AddWork(100, kind);
        EXPECT_FALSE(task->Notify());
        // Notify has to call the callback before it returns, or seen would still be empty on the
        // first pass.
        EXPECT_GE(seen.back(), last);
        last = seen.back();
    }
    EXPECT_GT(last, 0);
    task->SetDone(10);
    EXPECT_LT(task->GetPercent(), last);
}

TEST_F(AggregateTaskTest, ZeroTotalGivesNoPercentageAndAText) {
    auto task = Make(0);
    task->AddWork(0, 0);
    EXPECT_EQ(task->GetPercent(), 0);
    clock.Advance(100);
    EXPECT_EQ(task->GetText(), "Sending song...  ");
}

TEST_F(AggregateTaskTest, EstimatesOnlyPastTheSettleTimeAndEnoughUnits) {
    auto task = Make(1000000);
    task->AddWork(10, 0); // starts the clock; 10 x 30 units is too little
    clock.Advance(10);
    EXPECT_EQ(task->GetText(), "Sending song...  ");
    task->AddWork(99990, 0);
    clock.Advance(10);
    // Done 100000 network bytes of 1000000 in 20 s, the shares following the work.
    const std::string text = task->GetText();
    // Only the two ends are compared, since the figure between them depends on the shares.
    EXPECT_TRUE(text.starts_with("Sending song...  About ")) << text;
    EXPECT_TRUE(text.ends_with(" remaining")) << text;
}

// A timer reset (the link back after a reconnect, a retry) counts only the
// work done since: a few bytes over its first seconds give no estimate, not
// one of many hours.
TEST_F(AggregateTaskTest, AfterATimerResetEstimatesOnlyFromEnoughWorkSince) {
    auto task = Make(1000000);
    task->AddWork(500000, 0);
    clock.Advance(10);
    task->ResetTimer();
    // 10 units in 10 s with 499990 left would come to about 139 hours, so no estimate may be shown
    // yet.
    task->AddWork(10, 0);
    clock.Advance(10);
    EXPECT_EQ(task->GetText(), "Sending song...  ");
    // Now 100000 units in the 20 s since the reset: by plain count 400000 are left at 5000 a
    // second, about 80 s and far from an hour.
    task->AddWork(99990, 0);
    clock.Advance(10);
    const std::string text = task->GetText();
    EXPECT_TRUE(text.starts_with("Sending song...  About ")) << text;
    EXPECT_EQ(text.find("hour"), std::string::npos) << text;
}

} // namespace
