#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// (text, percent, busy): what a progress task tells the window that shows it.
using ProgressTaskCallback = std::function<void(const std::string&, int32_t, bool)>;

// Where progress tasks read the time of day, in whole seconds; tests give
// their own.
using ProgressClock = std::function<time_t()>;
ProgressClock SystemProgressClock();

namespace vsm::progress {

// One unit of long-running work as the progress handler sees it: its amounts
// and texts, the line shown for it and its percentage. The handler creates,
// owns and drives every task.
class CProgressTask {
public:
    CProgressTask(int32_t priority, ProgressTaskCallback callback)
        : m_priority(priority), m_callback(std::move(callback)) {}
    virtual ~CProgressTask() = default;
    CProgressTask(const CProgressTask&) = delete;
    CProgressTask& operator=(const CProgressTask&) = delete;

    virtual int32_t GetPriority() const { return m_priority; }
    virtual std::string GetText() = 0;
    virtual bool GetFlag() const = 0;
    virtual void AddProgress(int64_t done, int64_t total) = 0;
    virtual void SetDone(int64_t done) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetStatus(const std::string& status) = 0;
    // Calls the callback and returns false; true when there is none.
    virtual bool Notify() = 0;

protected:
    bool CallBack(int32_t percent, bool busy);

private:
    int32_t m_priority;
    ProgressTaskCallback m_callback;
};

// Work of a known amount: status, title, total and done, and the amount done
// at the last restart of its estimate.
class CDeterminateTask : public CProgressTask {
public:
    CDeterminateTask(const std::string& status, const std::string& title, int64_t total,
                     int32_t priority, ProgressTaskCallback callback);

    bool GetFlag() const override { return true; }
    void AddProgress(int64_t done, int64_t total) override;
    void SetDone(int64_t done) override { m_done = done; }
    void SetTitle(const std::string& title) override { m_title = title; }
    void SetStatus(const std::string& status) override { m_status = status; }
    bool Notify() override { return CallBack(GetPercent(), true); }
    // done x 100 / total, truncated; 0 while the total is 0.
    virtual int32_t GetPercent() const;

protected:
    std::string m_status;
    std::string m_title;
    int64_t m_total;
    int64_t m_done = 0;
    int64_t m_base = 0;
};

// "Compressing song.wav (45%)...".
class CPercentageTask final : public CDeterminateTask {
public:
    CPercentageTask(const std::string& status, const std::string& title, int64_t total,
                    int32_t priority)
        : CDeterminateTask(status, title, total, priority, nullptr) {}
    std::string GetText() override;
};

// "Sending files (3 of 10)...".
class CCountTask final : public CDeterminateTask {
public:
    using CDeterminateTask::CDeterminateTask;
    std::string GetText() override;
};

// A line of text and a busy flag, without progress.
class CIndeterminateTask final : public CProgressTask {
public:
    CIndeterminateTask(const std::string& text, int32_t priority, bool busy,
                       ProgressTaskCallback callback)
        : CProgressTask(priority, std::move(callback)), m_text(text), m_busy(busy) {}

    std::string GetText() override { return m_text; }
    bool GetFlag() const override { return m_busy; }
    void AddProgress(int64_t, int64_t) override {}
    void SetDone(int64_t) override {}
    void SetTitle(const std::string& title) override { m_text = title; }
    void SetStatus(const std::string&) override {}
    bool Notify() override { return CallBack(0, m_busy); }

private:
    std::string m_text;
    bool m_busy;
};

} // namespace vsm::progress
