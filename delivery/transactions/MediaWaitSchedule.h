#pragma once

#include <chrono>
#include <string>

// When a silent wait on the media server is said, and what is said: at every
// interval that passes with nothing arriving, counted from the moment the
// wait began or bytes last came. Kept apart from the thread that says it, so
// that its times can be held against a clock of the caller's.
class MediaWaitSchedule {
public:
    using Clock = std::chrono::steady_clock;

    MediaWaitSchedule(std::chrono::milliseconds interval, Clock::time_point now);

    // What is awaited from now on ("the spool"); the silence is counted afresh.
    void Awaiting(std::string what, Clock::time_point now);
    // Bytes came: the silence is counted afresh at the next tick. True when a
    // wait had been said, which is over now.
    bool Arrived();

    // When the next notice falls due.
    Clock::time_point Due() const;
    // At now: the notice to say, or empty when none is due (not yet, bytes
    // came, the user holds the transfers, or nothing is awaited).
    std::string Tick(Clock::time_point now, bool held);

private:
    const std::chrono::milliseconds m_interval;
    std::string m_what;
    // Where the silence counted now began.
    Clock::time_point m_since;
    // Intervals that passed with nothing arriving.
    int m_silentIntervals = 0;
    bool m_arrived = false;
};
