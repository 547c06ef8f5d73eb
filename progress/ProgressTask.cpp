/*
 * Computes the line of text and the percentage of tasks that know their total. The amounts and
 * texts are only stored when they change; text and percentage are worked out from them when asked
 * for, and a notification hands both to the task's callback.
 */
#include "progress/ProgressTask.h"

#include <sstream>

ProgressClock SystemProgressClock() {
    return [] { return std::time(nullptr); };
}

namespace vsm::progress {

bool CProgressTask::CallBack(int32_t percent, bool busy) {
    if (!m_callback)
        return true;
    m_callback(GetText(), percent, busy);
    return false;
}

CDeterminateTask::CDeterminateTask(const std::string& status, const std::string& title,
                                   int64_t total, int32_t priority, ProgressTaskCallback callback)
    : CProgressTask(priority, std::move(callback)), m_status(status), m_title(title),
      m_total(total) {}

void CDeterminateTask::AddProgress(int64_t done, int64_t total) {
    m_done += done;
    m_total += total;
}

int32_t CDeterminateTask::GetPercent() const {
    if (m_total == 0)
        return 0;
    // Multiplying first keeps the integer division from dropping the fraction: 3 of 8 gives 300 /
    // 8 = 37. Nothing caps the result at 100.
    return static_cast<int32_t>(m_done * 100 / m_total);
}

std::string CPercentageTask::GetText() {
    std::ostringstream text;
    text << m_status << ' ' << m_title;
    // Below one percent the bracket is left out, as for 1 of 200.
    if (const int32_t percent = GetPercent(); percent > 0)
        text << " (" << percent << "%)";
    text << "...";
    return text.str();
}

std::string CCountTask::GetText() {
    std::ostringstream text;
    text << m_status << ' ' << m_title << " (" << m_done << " of " << m_total << ")...";
    return text.str();
}

} // namespace vsm::progress
