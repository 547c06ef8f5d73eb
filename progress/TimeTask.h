#pragma once

#include "progress/ProgressTask.h"

namespace vsm::progress {

// Work of a known amount with an estimate of the time left: "Receiving 50% of
// 800...  About 1 minute remaining". The text is built at most once a second;
// in the second of its creation the task shows an empty text.
class CTimeTask final : public CDeterminateTask {
public:
    CTimeTask(const std::string& status, const std::string& title, int64_t total, int32_t priority,
              ProgressTaskCallback callback, ProgressClock clock = SystemProgressClock());

    std::string GetText() override;
    // The estimate starts again from the amount done now.
    void Restart();

private:
    ProgressClock m_clock;
    time_t m_start;
    time_t m_lastText;
    std::string m_cachedText;
};

} // namespace vsm::progress
