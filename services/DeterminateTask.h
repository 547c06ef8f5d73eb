#pragma once

#include "services/ProgressTask.h"

// A task with a known total: status (the action) and title (the file), the
// total, the amount done and the amount done when the current timing began.
class CDeterminateTask : public CProgressTask {
public:
    CDeterminateTask(std::string status, std::string title, uint32_t total, int32_t priority);

    bool GetFlag() const override { return true; }
    void SetDone(uint32_t done, bool resetBase) override;
    void SetTitle(const std::string& title) override { m_title = title; }
    void SetStatus(const std::string& status) override { m_status = status; }

protected:
    // done × 100 ÷ total, truncated; 0 when the total is 0.
    uint32_t Percent() const;

    std::string m_status;
    std::string m_title;
    uint32_t m_total;
    uint32_t m_done = 0;
    uint32_t m_base = 0;
};
