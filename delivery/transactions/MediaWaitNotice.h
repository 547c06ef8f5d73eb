#pragma once

#include "delivery/transactions/MediaWaitSchedule.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// While a receive waits on the media server, says what it waits for at every
// interval that passes with nothing arriving: a stalled server may hold one
// wait for a whole receive time-out, and the user must not be left with
// silence for that long. The saying runs on a thread of its own, since the
// transfer's thread is inside the wait.
class MediaWaitNotice {
public:
    using Say = std::function<void(const std::string&)>;

    // How often a silent wait is said when nobody says otherwise.
    static constexpr std::chrono::milliseconds kDefaultInterval{30000};

    // resumed is said when bytes come again after a wait was said; while
    // held() (the user paused the transfers) nothing is awaited.
    MediaWaitNotice(std::chrono::milliseconds interval, Say say, std::string resumed,
                    std::function<bool()> held);
    // Stops the saying; returns once nothing more is said.
    ~MediaWaitNotice();
    MediaWaitNotice(const MediaWaitNotice&) = delete;
    MediaWaitNotice& operator=(const MediaWaitNotice&) = delete;

    // What is awaited now ("the spool"); the silence is counted afresh.
    void Awaiting(std::string what);
    // Bytes came: the silence is counted afresh.
    void Arrived();

private:
    void Run();

    const Say m_say;
    const std::string m_resumed;
    const std::function<bool()> m_held;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    MediaWaitSchedule m_schedule;
    // A new wait began: the thread plans its next notice anew.
    bool m_replan = false;
    bool m_stopping = false;
    std::thread m_thread;
};
