#pragma once

#include "foundation/Id.h"
#include "foundation/RecursiveLock.h"
#include "rendering/RndrTask.h"

#include <cstdint>
#include <memory>
#include <vector>

// The render tasks in the order they were added, under a recursive lock:
// look-ups wait at most 5 s, changes 30 s (0x88040101 then, nothing changed).
class CRndrTaskQueue {
public:
    CRndrTaskQueue() = default;
    CRndrTaskQueue(const CRndrTaskQueue&) = delete;
    CRndrTaskQueue& operator=(const CRndrTaskQueue&) = delete;

    // 0x88140101 for an unknown id.
    int32_t Find(const CId& taskId, CRndrTask** out);
    int32_t Add(std::unique_ptr<CRndrTask> task);
    // Takes the task out and destroys it; 0x88140101 for an unknown id.
    int32_t Remove(const CId& taskId);
    // The first task that waits or whose worker still runs; 0x88140101 when none.
    int32_t GetFirstActive(CRndrTask** out);
    // Reports and drops every task that has not started; marks the one that
    // runs cancelled and waits until its end has been handled.
    int32_t DeleteAll();
    // The same for the first task of that asset and class; 0x88140101 when
    // there is none.
    int32_t DeleteOneTask(const CId& assetId, int32_t renderClass);

    // For the task manager, which takes the lock across a find and a change.
    bool Lock(int32_t milliseconds) { return m_lock.Lock(milliseconds); }
    void Unlock() { m_lock.Unlock(); }

    static constexpr int32_t kFindMilliseconds = 5000;
    static constexpr int32_t kChangeMilliseconds = 30000;

private:
    using Tasks = std::vector<std::unique_ptr<CRndrTask>>;
    struct Cancelled {
        Tasks dropped;                        // never ran: to be reported
        CRndrTask* running = nullptr;         // to be stopped
        std::shared_ptr<RndrTaskEnd> awaited; // the stopped one's end
    };
    // Takes out a task that never ran, notes one whose worker runs. Returns
    // the position of the next task.
    Tasks::iterator Cancel(Tasks::iterator position, Cancelled& cancelled);
    static void ReportAndStop(Cancelled& cancelled);

    Tasks m_tasks;
    CRecursiveLock m_lock;
};
