/*
 * Checks the texts and estimates of three kinds of progress task: a share of a total, an upload
 * with time remaining, and plain text without a measure. The tests drive a task through SetDone,
 * SetStatus or SetTitle and compare GetText with the exact string. The arithmetic of the time
 * estimate is tested apart through static functions, then through a task whose start is moved
 * back.
 */
#include "services/IndeterminateTask.h"
#include "services/PercentageTask.h"
#include "services/TimeTask.h"

#include <gtest/gtest.h>

#include <locale>

namespace {

// A time task whose clock started a given number of seconds ago.
class StartedTimeTask : public CTimeTask {
public:
    StartedTimeTask(const std::string& title, uint32_t total, std::time_t secondsAgo)
        : CTimeTask("Uploading", title, total, 3) {
        // Moving the start back gives the task elapsed time without making the test wait.
        m_startTime -= secondsAgo;
    }
};

struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

} // namespace

TEST(ProgressTask, PercentageText) {
    CPercentageTask task("Compressing", "drums.wav", 200, 7);
    EXPECT_EQ(task.GetTaskType(), CProgressTask::PercentageTask);
    EXPECT_EQ(task.GetPriority(), 7);
    EXPECT_TRUE(task.GetFlag());
    EXPECT_EQ(task.GetText(), "Compressing drums.wav...");
    task.SetDone(50, false);
    EXPECT_EQ(task.GetText(), "Compressing drums.wav (25%)...");
    task.SetDone(1, false); // 0.5% truncates to nothing
    EXPECT_EQ(task.GetText(), "Compressing drums.wav...");
    task.SetStatus("Expanding");
    task.SetTitle("bass.wav");
    task.SetDone(200, false);
    EXPECT_EQ(task.GetText(), "Expanding bass.wav (100%)...");

    // With a total of zero there is no share to work out, so the text leaves the percentage out.
    CPercentageTask empty("Waiting", "x", 0, 1);
    empty.SetDone(10, false);
    EXPECT_EQ(empty.GetText(), "Waiting x...");
}

TEST(ProgressTask, TimeTextShowsTheShareOfTheSize) {
    struct Case {
        uint32_t total;
        uint32_t done;
        const char* text;
    };
    // With no title the text gives the size, and with nothing done it leaves the share out.
    // 0xFFFFF is one byte short of a megabyte, so it stays in KB, where 1048575 / 1024 rounds to
    // 1024.0.
    const Case cases[] = {
        {1048576, 524288, "Uploading 50% of 1.0 MB.  "}, {500, 0, "Uploading 500 bytes.  "},
        {1024, 256, "Uploading 25% of 1.0 KB.  "},       {0xFFFFF, 0, "Uploading 1024.0 KB.  "},
        {3 * 1048576 / 2, 0, "Uploading 1.5 MB.  "},     {0, 0, "Uploading 0 bytes.  "},
    };
    // A decimal comma in the global locale shows that sizes keep their point. The locale owns the
    // facet; the earlier locale must come back below, or later tests would inherit the comma.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    for (const Case& c : cases) {
        StartedTimeTask task("", c.total, 0);
        task.SetDone(c.done, false);
        EXPECT_EQ(task.GetText(), c.text);
    }
    std::locale::global(previous);

    StartedTimeTask titled("song.wav", 100, 0);
    EXPECT_EQ(titled.GetTaskType(), CProgressTask::TimeTask);
    EXPECT_EQ(titled.GetText(), "Uploading song.wav.  ");
}

TEST(ProgressTask, RemainingTimeTexts) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // Fractions go to the nearest half: 8400 s is 2.33 hours and reads 2 1/2, 11400 s is 3.17 and
    // reads 3.
    const Case cases[] = {
        {150, "About 2 1/2 minutes remaining"},
        {60, "About 1 minute remaining"},
        {1, "About 1 second remaining"},
        {45, "About 45 seconds remaining"},
        {14 * 60 + 14, "About 14 minutes remaining"},
        {3600, "About 1 hour remaining"},
        {2 * 3600 + 20 * 60, "About 2 1/2 hours remaining"},
        {3 * 3600 + 10 * 60, "About 3 hours remaining"},
        {0, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTimeTask::RemainingText(c.seconds), c.text) << c.seconds;
}

TEST(ProgressTask, EstimatesGuardEveryDivision) {
    // The arguments are done, base, total and elapsed seconds. In the second case 25 units since
    // base 50 took 30 s and 25 remain, so 30 s are left. A negative result means no estimate.
    EXPECT_EQ(CTimeTask::RemainingSeconds(50, 0, 100, 60), 60);
    EXPECT_EQ(CTimeTask::RemainingSeconds(75, 50, 100, 30), 30);
    EXPECT_EQ(CTimeTask::RemainingSeconds(100, 0, 100, 60), 0);
    EXPECT_LT(CTimeTask::RemainingSeconds(50, 50, 100, 60), 0);           // done at base
    EXPECT_LT(CTimeTask::RemainingSeconds(50, 100, 100, 60), 0);          // total at base
    EXPECT_LT(CTimeTask::RemainingSeconds(0, 0, 0, 60), 0);               // nothing at all
    EXPECT_LT(CTimeTask::RemainingSeconds(150, 0, 100, 60), 0);           // beyond the total
    EXPECT_LT(CTimeTask::RemainingSeconds(1, 0, 0xFFFFFFFF, 1000000), 0); // absurd
}

TEST(ProgressTask, TimeTaskEstimatesAfterFiveSecondsFromItsBase) {
    // 100 of 400 in 60 s leaves 300 at the same rate, or 180 s. A clock tick during the test makes
    // it 183 s, which still reads 3 minutes.
    StartedTimeTask task("song.wav", 400, 60);
    task.SetDone(100, false);
    EXPECT_EQ(task.GetText(), "Uploading song.wav.  About 3 minutes remaining");

    // Moving the base restarts the estimate: nothing done since it, no estimate.
    task.SetDone(200, true);
    EXPECT_EQ(task.GetText(), "Uploading song.wav.  ");

    StartedTimeTask fresh("song.wav", 400, 0);
    fresh.SetDone(100, false);
    EXPECT_EQ(fresh.GetText(), "Uploading song.wav.  ");
}

TEST(ProgressTask, IndeterminateTask) {
    CIndeterminateTask task("Connecting", 4, false);
    EXPECT_EQ(task.GetTaskType(), CProgressTask::IndeterminateTask);
    EXPECT_EQ(task.GetPriority(), 4);
    EXPECT_FALSE(task.GetFlag());
    // Status and progress leave this text alone, while SetTitle replaces it whole.
    task.SetStatus("ignored");
    task.SetDone(10, true);
    EXPECT_EQ(task.GetText(), "Connecting");
    task.SetTitle("Reconnecting");
    EXPECT_EQ(task.GetText(), "Reconnecting");
    EXPECT_TRUE(CIndeterminateTask("x", 0, true).GetFlag());
}
