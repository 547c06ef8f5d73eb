/*
 * Turns byte counts into percentages and limits how often they reach the callback, using a steady
 * clock.
 */
#include "codec/ProgressPacer.h"

#include "platform/Clock.h"

namespace vsm::codec {

namespace {
constexpr int64_t kReportInterval = 330;
}

ProgressPacer::ProgressPacer(Callback callback, Mode mode)
    : m_callback(callback), m_mode(mode), m_due(vsm::platform::steadyMilliseconds()) {}

void ProgressPacer::Update(double done, double total) {
    const int64_t now = vsm::platform::steadyMilliseconds();
    const bool due = m_mode == Mode::Compress ? now > m_due : now >= m_due;
    if (!due)
        return;
    // Counted from now, not from the old due time, so a pass lasting 1000 ms is followed by one
    // report, not three.
    m_due = now + kReportInterval;
    if (!m_callback || total <= 0)
        return;
    int percent = static_cast<int>(done * 100.0 / total);
    if (m_mode == Mode::Compress)
        percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    m_callback(percent);
}

} // namespace vsm::codec
