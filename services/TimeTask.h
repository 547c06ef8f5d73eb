#pragma once

#include "services/DeterminateTask.h"

#include <ctime>

// Shown as "status title.  About ... remaining", or with an empty title as the
// share of the total's size ("status 50% of 1.0 MB.  "). The estimate appears
// once more than five seconds have passed since the task was made.
class CTimeTask : public CDeterminateTask {
public:
    CTimeTask(std::string status, std::string title, uint32_t total, int32_t priority);

    int32_t GetTaskType() const override { return TimeTask; }
    std::string GetText() const override;

    // Seconds left when `done` of `total` took `elapsed` seconds since `base`;
    // negative when no estimate can be made (nothing done since base, a total
    // at base, or done beyond the total).
    static int64_t RemainingSeconds(uint32_t done, uint32_t base, uint32_t total, int64_t elapsed);
    // "About 2 1/2 minutes remaining" and the like; empty for 0 seconds or less.
    static std::string RemainingText(int64_t seconds);

protected:
    std::time_t m_startTime;
};
