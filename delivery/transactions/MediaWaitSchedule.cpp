#include "delivery/transactions/MediaWaitSchedule.h"

#include <utility>

MediaWaitSchedule::MediaWaitSchedule(std::chrono::milliseconds interval, Clock::time_point now)
    : m_interval(interval), m_since(now) {}

void MediaWaitSchedule::Awaiting(std::string what, Clock::time_point now) {
    m_what = std::move(what);
    // Not at the pace of the wait before it: that one may have ended
    // midway through an interval.
    m_since = now;
    m_silentIntervals = 0;
    m_arrived = false;
}

bool MediaWaitSchedule::Arrived() {
    m_arrived = true;
    return std::exchange(m_silentIntervals, 0) != 0;
}

MediaWaitSchedule::Clock::time_point MediaWaitSchedule::Due() const {
    return m_since + m_interval * (m_silentIntervals + 1);
}

std::string MediaWaitSchedule::Tick(Clock::time_point now, bool held) {
    if (now < Due())
        return {};
    // A pause is the user's, not the media server's silence.
    if (std::exchange(m_arrived, false) || held || m_what.empty()) {
        m_silentIntervals = 0;
        m_since = now;
        return {};
    }
    ++m_silentIntervals;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(m_interval * m_silentIntervals).count();
    return "Waiting for the media server to send " + m_what + " (nothing for " +
           std::to_string(seconds) + " s)";
}
