/*
 * Estimates the time left from the pace since the last start, assuming the rest goes equally fast.
 * The text is kept and rebuilt only when the clock shows a different second.
 */
#include "progress/TimeTask.h"

#include "progress/RemainingTime.h"

#include <locale>
#include <sstream>

namespace {
// No estimate is shown during the first seconds after a start.
constexpr time_t kSettleSeconds = 5;
} // namespace

namespace vsm::progress {

// The clock is read while the members are initialised, so m_clock must stay declared before
// m_start, and m_start before m_lastText.
CTimeTask::CTimeTask(const std::string& status, const std::string& title, int64_t total,
                     int32_t priority, ProgressTaskCallback callback, ProgressClock clock)
    : CDeterminateTask(status, title, total, priority, std::move(callback)),
      m_clock(std::move(clock)), m_start(m_clock()), m_lastText(m_start) {}

void CTimeTask::Restart() {
    // Work done so far no longer counts towards the pace. The kept text stays until the next
    // rebuild.
    m_base = m_done;
    m_start = m_clock();
}

std::string CTimeTask::GetText() {
    const time_t now = m_clock();
    // Changes made within the same second show up only in a later one.
    if (now == m_lastText)
        return m_cachedText;
    m_lastText = now;

    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << m_status << ' ';
    if (!m_title.empty()) {
        text << m_title;
    } else {
        if (const int32_t percent = GetPercent(); percent > 0)
            text << percent << "% of ";
        text << ProgressSizeText(m_total);
    }
    text << "...  ";
    // A total that is no more than the base leaves nothing to estimate from.
    if (now - m_start > kSettleSeconds && m_total > m_base) {
        const double share =
            static_cast<double>(m_done - m_base) / static_cast<double>(m_total - m_base);
        // Skips the division when nothing was done since the start, or when the amount was set
        // back below the base.
        if (share > 0) {
            // With base 200, done 350 and total 800, the share is 150 / 600 = 0.25; after 10
            // seconds that leaves 0.75 * 10 / 0.25 = 30 seconds.
            const auto remaining =
                static_cast<int64_t>((1 - share) * static_cast<double>(now - m_start) / share);
            text << TimeTaskRemainingPhrase(remaining);
        }
    }
    m_cachedText = text.str();
    return m_cachedText;
}

} // namespace vsm::progress
