#pragma once

#include <cstdint>
#include <string>

// A long operation's state turned into one line of status text. The library's
// own long operations use these; the control application has a family of its
// own with callbacks and 64-bit amounts.
class CProgressTask {
public:
    enum TaskType : int32_t { PercentageTask = 0, TimeTask = 1, IndeterminateTask = 2 };

    explicit CProgressTask(int32_t priority) : m_priority(priority) {}
    virtual ~CProgressTask() = default;

    virtual int32_t GetTaskType() const = 0;
    virtual int32_t GetPriority() const { return m_priority; }
    virtual std::string GetText() const = 0;
    virtual bool GetFlag() const = 0;
    // Records the amount done; with resetBase the time estimate counts from here.
    virtual void SetDone(uint32_t done, bool resetBase) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetStatus(const std::string& status) = 0;

private:
    const int32_t m_priority;
};
