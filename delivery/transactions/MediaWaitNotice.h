#pragma once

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

    const std::chrono::milliseconds m_interval;
    const Say m_say;
    const std::string m_resumed;
    const std::function<bool()> m_held;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_what;
    // Intervals that passed with nothing arriving.
    int m_silentIntervals = 0;
    bool m_arrived = false;
    bool m_stopping = false;
    std::thread m_thread;
};
