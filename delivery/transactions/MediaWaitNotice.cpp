/*
 * Runs a thread that sleeps until the schedule's next due time, then says the text the schedule
 * returns. The mutex guards the schedule and both flags. A new wait or the destructor wakes the
 * thread early, and the callbacks run with the mutex released.
 */
#include "delivery/transactions/MediaWaitNotice.h"

#include <utility>

// The thread starts last, as the last member declared, so Run finds the others built.
MediaWaitNotice::MediaWaitNotice(std::chrono::milliseconds interval, Say say, std::string resumed,
                                 std::function<bool()> held)
    : m_say(std::move(say)), m_resumed(std::move(resumed)), m_held(std::move(held)),
      m_schedule(interval, MediaWaitSchedule::Clock::now()), m_thread([this] { Run(); }) {}

MediaWaitNotice::~MediaWaitNotice() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void MediaWaitNotice::Awaiting(std::string what) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_schedule.Awaiting(std::move(what), MediaWaitSchedule::Clock::now());
        m_replan = true;
    }
    m_wake.notify_all();
}

void MediaWaitNotice::Arrived() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread is not woken: at the time already planned, Tick sees the arrival and starts a
        // fresh interval.
        if (!m_schedule.Arrived())
            return;
    }
    // The wait said last is over.
    m_say(m_resumed);
}

void MediaWaitNotice::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_wake.wait_until(lock, m_schedule.Due(), [this] { return m_stopping || m_replan; })) {
            m_replan = false;
            continue;
        }
        // Asked outside the lock: the answer may take the handler's.
        lock.unlock();
        const bool held = m_held && m_held();
        lock.lock();
        // The destructor may have set the flag while the lock was free.
        if (m_stopping)
            break;
        const std::string text = m_schedule.Tick(MediaWaitSchedule::Clock::now(), held);
        if (text.empty())
            continue;
        // Said outside the lock: the saying may take the progress handler's.
        lock.unlock();
        m_say(text);
        lock.lock();
    }
}
