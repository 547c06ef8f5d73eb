#include "delivery/transactions/MediaWaitNotice.h"

#include <utility>

MediaWaitNotice::MediaWaitNotice(std::chrono::milliseconds interval, Say say, std::string resumed,
                                 std::function<bool()> held)
    : m_interval(interval), m_say(std::move(say)), m_resumed(std::move(resumed)),
      m_held(std::move(held)), m_thread([this] { Run(); }) {}

MediaWaitNotice::~MediaWaitNotice() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void MediaWaitNotice::Awaiting(std::string what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_what = std::move(what);
    m_silentIntervals = 0;
    m_arrived = false;
}

void MediaWaitNotice::Arrived() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = true;
        if (m_silentIntervals == 0)
            return;
        m_silentIntervals = 0;
    }
    // The wait said last is over.
    m_say(m_resumed);
}

void MediaWaitNotice::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, m_interval, [this] { return m_stopping; })) {
        // Asked outside the lock: the answer may take the handler's.
        lock.unlock();
        const bool held = m_held && m_held();
        lock.lock();
        if (m_stopping)
            break;
        // A pause is the user's, not the media server's silence.
        if (std::exchange(m_arrived, false) || held) {
            m_silentIntervals = 0;
            continue;
        }
        if (m_what.empty())
            continue;
        ++m_silentIntervals;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(m_interval * m_silentIntervals)
                .count();
        const std::string text = "Waiting for the media server to send " + m_what +
                                 " (nothing for " + std::to_string(seconds) + " s)";
        // Said outside the lock: the saying may take the progress handler's.
        lock.unlock();
        m_say(text);
        lock.lock();
    }
}
