/*
 * Keeps the amounts of a task with a known total and turns them into the whole percentage its
 * subclasses can show.
 */
#include "services/DeterminateTask.h"

#include <utility>

CDeterminateTask::CDeterminateTask(std::string status, std::string title, uint32_t total,
                                   int32_t priority)
    : CProgressTask(priority), m_status(std::move(status)), m_title(std::move(title)),
      m_total(total) {}

void CDeterminateTask::SetDone(uint32_t done, bool resetBase) {
    m_done = done;
    if (resetBase)
        m_base = done;
}

uint32_t CDeterminateTask::Percent() const {
    if (m_total == 0)
        return 0;
    // Multiplied in floating point because done * 100 can exceed 32 bits; 2 of 3 gives 66.
    const long double percent = static_cast<long double>(m_done) * 100 / m_total;
    return static_cast<uint32_t>(percent);
}
