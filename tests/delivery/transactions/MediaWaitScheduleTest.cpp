// When a receive says that it waits on a silent media server, held against a
// clock of the test's own.
#include "delivery/transactions/MediaWaitSchedule.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = MediaWaitSchedule::Clock;

// Every instant is an offset from this fixed point, so the tests pass times in and never sleep or
// read a real clock.
const Clock::time_point kStart{};

// The seconds are the length of the current silence, not the time since the schedule was made.
std::string Said(const std::string& what, int seconds) {
    return "Waiting for the media server to send " + what + " (nothing for " +
           std::to_string(seconds) + " s)";
}

} // namespace

TEST(MediaWaitSchedule, ANewWaitIsSaidAWholeIntervalAfterItBeganNotAtTheEarlierWaitsPace) {
    MediaWaitSchedule schedule(30s, kStart);
    schedule.Awaiting("the progress weights", kStart);
    ASSERT_EQ(schedule.Due(), kStart + 30s);
    EXPECT_EQ(schedule.Tick(kStart + 30s, false), Said("the progress weights", 30));
    // The weights time out midway through the next interval: the spool's
    // wait begins there.
    const Clock::time_point spoolAsked = kStart + 40500ms;
    schedule.Awaiting("the spool", spoolAsked);
    EXPECT_EQ(schedule.Due(), spoolAsked + 30s);
    // The first wait's pace would speak here, at 30 + 30 = 60 s; the spool's own notice is due at
    // 40.5 + 30 = 70.5 s.
    EXPECT_EQ(schedule.Tick(kStart + 60s, false), "") << "19.5 s into the spool's wait";
    EXPECT_EQ(schedule.Tick(spoolAsked + 30s, false), Said("the spool", 30));
    EXPECT_EQ(schedule.Due(), spoolAsked + 60s);
    // A notice moves the next one on by 30 s but does not restart the count, so this one says 60.
    EXPECT_EQ(schedule.Tick(spoolAsked + 60s, false), Said("the spool", 60));
}

TEST(MediaWaitSchedule, BytesOrAPauseCountTheSilenceAfresh) {
    struct Case {
        const char* name;
        bool arrived;
        bool held;
    };
    for (const Case& c : {Case{"bytes came", true, false}, Case{"the user paused", false, true}}) {
        SCOPED_TRACE(c.name);
        MediaWaitSchedule schedule(30s, kStart);
        schedule.Awaiting("the spool", kStart);
        ASSERT_EQ(schedule.Tick(kStart + 30s, false), Said("the spool", 30));
        if (c.arrived) {
            EXPECT_TRUE(schedule.Arrived()) << "the wait said is over";
        }
        // Arrived() takes no time, so in both cases this tick marks where the new silence begins:
        // 90 - 60 gives the 30 s said next, not 90.
        EXPECT_EQ(schedule.Tick(kStart + 60s, c.held), "");
        EXPECT_EQ(schedule.Tick(kStart + 90s, false), Said("the spool", 30));
    }
    // Without a tick that spoke, Arrived() has no notice to end and returns false.
    MediaWaitSchedule quiet(30s, kStart);
    quiet.Awaiting("the spool", kStart);
    EXPECT_FALSE(quiet.Arrived()) << "no wait was said";
}
