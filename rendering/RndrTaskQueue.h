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
    // runs cancelled and waits until its end has been handled. A running task
    // whose plug-in has not stopped within the stop wait is given up on: it is
    // taken out, its output removed, reported cancelled, and handed back in
    // *abandoned for the caller to let go of its worker.
    int32_t DeleteAll(std::unique_ptr<CRndrTask>* abandoned);
    // The same for the first task of that asset and class; 0x88140101 when
    // there is none.
    int32_t DeleteOneTask(const CId& assetId, int32_t renderClass,
                          std::unique_ptr<CRndrTask>* abandoned);

    // For the task manager, which takes the lock across a find and a change.
    bool Lock(int32_t milliseconds) { return m_lock.Lock(milliseconds); }
    void Unlock() { m_lock.Unlock(); }

    static constexpr int32_t kFindMilliseconds = 5000;
    static constexpr int32_t kChangeMilliseconds = 30000;
    // How long a cancel waits for the running task's plug-in to stop before
    // it leaves the task to it; tests shorten it.
    static constexpr int32_t kStopMilliseconds = 5000;
    static void SetStopMilliseconds(int32_t milliseconds);

private:
    using Tasks = std::vector<std::unique_ptr<CRndrTask>>;
    struct Cancelled {
        Tasks dropped;                        // never ran: to be reported
        CRndrTask* running = nullptr;         // to be stopped
        std::shared_ptr<RndrTaskEnd> awaited; // the stopped one's end
        CId awaitedId = CId::NoId();
    };
    // Takes out a task that never ran, notes one whose worker runs. Returns
    // the position of the next task.
    Tasks::iterator Cancel(Tasks::iterator position, Cancelled& cancelled);
    static void ReportAndStop(Cancelled& cancelled);
    // Outside the lock: waits for the stopped task's end, at most the stop
    // wait while its plug-in has not returned.
    void AwaitStopped(const Cancelled& cancelled, std::unique_ptr<CRndrTask>* abandoned);
    // Under the lock: the running task whose plug-in has not returned, taken
    // out and reported; null when it has ended meanwhile.
    std::unique_ptr<CRndrTask> Abandon(const CId& taskId);

    Tasks m_tasks;
    CRecursiveLock m_lock;
};
