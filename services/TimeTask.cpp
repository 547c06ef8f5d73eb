/*
 * Writes the status line of a timed task: the status, then the title or the size of the total,
 * then the time left. GetText takes the seconds since construction, RemainingSeconds scales them
 * by the share done since the base, and RemainingText puts the result into words. A negative
 * result means no estimate, and RemainingText turns it into an empty string.
 */
#include "services/TimeTask.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <utility>

namespace {
constexpr int64_t kSecondsBeforeEstimate = 5;
}

CTimeTask::CTimeTask(std::string status, std::string title, uint32_t total, int32_t priority)
    : CDeterminateTask(std::move(status), std::move(title), total, priority),
      m_startTime(std::time(nullptr)) {}

int64_t CTimeTask::RemainingSeconds(uint32_t done, uint32_t base, uint32_t total, int64_t elapsed) {
    if (done == base || total == base || elapsed < 0)
        return -1;
    // Converted before subtracting, so a done below base gives a negative share, refused below,
    // instead of wrapping around.
    const double share = (static_cast<double>(done) - base) / (static_cast<double>(total) - base);
    if (!(share > 0) || share > 1)
        return -1;
    // With 25 of 100 done from base 0 in 10 seconds, 0.75 * 10 / 0.25 leaves 30.
    const double remaining = std::trunc((1 - share) * static_cast<double>(elapsed) / share);
    if (!std::isfinite(remaining) || remaining > static_cast<double>(INT32_MAX))
        return -1;
    return static_cast<int64_t>(remaining);
}

std::string CTimeTask::RemainingText(int64_t seconds) {
    if (seconds <= 0)
        return {};
    const int64_t hours = seconds / 3600;
    const int64_t minutes = (seconds / 60) % 60;
    const int64_t rest = seconds % 60;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "About ";
    if (hours > 0) {
        text << hours << ' ';
        // From 15 minutes up a half is added: 9000 seconds reads "About 2 1/2 hours remaining".
        if ((minutes + 15) / 30 != 0)
            text << "1/2 hours ";
        else
            text << (hours == 1 ? "hour " : "hours ");
    } else if (minutes > 0) {
        text << minutes << ' ';
        if ((rest + 15) / 30 != 0)
            text << "1/2 minutes ";
        else
            text << (minutes == 1 ? "minute " : "minutes ");
    } else {
        text << rest << (rest == 1 ? " second " : " seconds ");
    }
    text << "remaining";
    return text.str();
}

std::string CTimeTask::GetText() const {
    std::ostringstream text;
    // The classic locale keeps the decimal point and leaves digits ungrouped, whatever the global
    // locale is.
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed, std::ios::floatfield);
    text.precision(1);
    text << m_status << ' ';
    if (!m_title.empty()) {
        text << m_title;
    } else {
        if (const uint32_t percent = Percent(); percent > 0)
            text << percent << "% of ";
        // Megabytes start at exactly 1048576 bytes; one byte less reads "1024.0 KB".
        if (m_total > 0xFFFFF)
            text << static_cast<double>(m_total) / 1048576 << " MB";
        else if (m_total >= 1024)
            text << static_cast<double>(m_total) / 1024 << " KB";
        else
            text << m_total << " bytes";
    }
    text << ".  ";
    const int64_t elapsed = static_cast<int64_t>(std::time(nullptr) - m_startTime);
    if (elapsed > kSecondsBeforeEstimate)
        text << RemainingText(RemainingSeconds(m_done, m_base, m_total, elapsed));
    return text.str();
}
