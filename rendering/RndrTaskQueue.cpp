/*
 * Owns the render tasks in the order they were added and picks the one whose turn it is. A cancel
 * works in two stages. Under the queue's lock, tasks without a live worker are taken out and
 * reported to the task owner, while a running one is only marked and its end object kept. With the
 * lock released, the caller waits for that end for a limited time, and a task that does not stop
 * is then taken out, reported as cancelled and handed on still alive.
 */
#include "rendering/RndrTaskQueue.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "persistence/DataLocator.h"
#include "rendering/IRndrTaskOwner.h"
#include "rendering/RndrLeftBehind.h"
#include "rendering/RndrPlugIn.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// Holds the queue's lock for a scope if it can be had within the time. The wait may fail, so
// Held() is tested before the tasks are touched. The lock is recursive: CRndrTaskManager::AddTask
// keeps it across Add, GetFirstActive and Remove, which take it again here.
class QueueLock {
public:
    QueueLock(CRecursiveLock& lock, int32_t milliseconds)
        : m_lock(lock), m_held(lock.Lock(milliseconds)) {}
    ~QueueLock() {
        if (m_held)
            m_lock.Unlock();
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    bool Held() const { return m_held; }

private:
    CRecursiveLock& m_lock;
    bool m_held;
};

// Atomic because it may be set while another thread cancels. It is read once as a wait begins, so
// a change affects later waits only.
std::atomic<int32_t> s_stopMilliseconds{CRndrTaskQueue::kStopMilliseconds};

// The queue whose cancelled tasks this thread is reporting, under its lock.
thread_local const CRndrTaskQueue* t_reporting = nullptr;

// Restores the previous value rather than null, so scopes can nest: when a report cancels on the
// same queue, the inner scope's end leaves the outer mark standing, and the inner cancel still
// sees that it must not wait.
class ReportingScope {
public:
    explicit ReportingScope(const CRndrTaskQueue* queue)
        : m_outer(std::exchange(t_reporting, queue)) {}
    ~ReportingScope() { t_reporting = m_outer; }
    ReportingScope(const ReportingScope&) = delete;
    ReportingScope& operator=(const ReportingScope&) = delete;

private:
    const CRndrTaskQueue* m_outer;
};

} // namespace

void CRndrTaskQueue::SetStopMilliseconds(int32_t milliseconds) {
    s_stopMilliseconds = milliseconds;
}

// The task stays owned by the queue and the lock is released on return. A caller that goes on to
// use the pointer holds the queue's lock around both, as DeleteTask does.
int32_t CRndrTaskQueue::Find(const CId& taskId, CRndrTask** out) {
    QueueLock lock(m_lock, kFindMilliseconds);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    for (const auto& task : m_tasks) {
        if (task->GetTaskId() == taskId) {
            *out = task.get();
            return VSM_OK;
        }
    }
    return VSM_E_OBJECT_NOT_FOUND;
}

int32_t CRndrTaskQueue::Add(std::unique_ptr<CRndrTask> task) {
    QueueLock lock(m_lock, kChangeMilliseconds);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    m_tasks.push_back(std::move(task));
    return VSM_OK;
}

int32_t CRndrTaskQueue::Remove(const CId& taskId) {
    // Declared before the lock so that it is destroyed after it: the task's destructor runs once
    // this call's hold is released.
    std::unique_ptr<CRndrTask> gone;
    QueueLock lock(m_lock, kChangeMilliseconds);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if ((*it)->GetTaskId() == taskId) {
            gone = std::move(*it);
            m_tasks.erase(it);
            return VSM_OK;
        }
    }
    return VSM_E_OBJECT_NOT_FOUND;
}

// A task that is running, even one marked cancelled or deleted, hides those waiting behind it,
// which keeps rendering to one task at a time. With an ended, a running and a waiting task queued,
// the running one is returned and the caller, finding it not waiting, starts nothing.
int32_t CRndrTaskQueue::GetFirstActive(CRndrTask** out) {
    QueueLock lock(m_lock, kChangeMilliseconds);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    for (const auto& task : m_tasks) {
        if (task->IsWaiting() || task->HasLiveWorker()) {
            *out = task.get();
            return VSM_OK;
        }
    }
    return VSM_E_OBJECT_NOT_FOUND;
}

// Returns the position to go on from, so a loop over it must not advance by itself. With a running
// task followed by two waiting ones, the first stays queued and both others move to the dropped
// list. Nothing is reported here, since a report may add a task and invalidate the iterator.
CRndrTaskQueue::Tasks::iterator CRndrTaskQueue::Cancel(Tasks::iterator position,
                                                       Cancelled& cancelled) {
    CRndrTask& task = **position;
    // A task whose worker runs (also one already cancelled or deleted) is
    // never dropped under it: it is stopped and waited for.
    if (task.HasLiveWorker()) {
        cancelled.running = &task;
        return position + 1;
    }
    cancelled.dropped.push_back(std::move(*position));
    return m_tasks.erase(position);
}

// Under the lock: the tasks that never ran are reported first, out of the
// queue (a report may bring a new request in on this thread), then the running
// one is told to stop.
void CRndrTaskQueue::ReportAndStop(Cancelled& cancelled) {
    IRndrTaskOwner* owner = GetRndrTaskOwner();
    for (const auto& task : cancelled.dropped) {
        if (owner)
            owner->ReportCancelled(task->GetTaskId());
    }
    cancelled.dropped.clear();
    if (CRndrTask* task = cancelled.running) {
        VSM_LOG(LOG_LEVEL_INFO, "setting cancelled state " << task->GetTaskId().ToString());
        if (task->GetState() != RNDR_TASK_DELETED)
            task->SetState(RNDR_TASK_CANCELLED);
        // The shared end and the id are copied because the task may be removed and destroyed as
        // soon as the lock is released; its raw pointer is not used after that.
        cancelled.awaited = task->GetEnd();
        cancelled.awaitedId = task->GetTaskId();
        cancelled.running = nullptr;
    }
}

int32_t CRndrTaskQueue::DeleteAll(std::unique_ptr<CRndrTask>* abandoned) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrTaskQueue::DeleteAll");
    Cancelled cancelled;
    {
        QueueLock lock(m_lock, kChangeMilliseconds);
        if (!lock.Held())
            return VSM_E_TIMEOUT;
        for (auto it = m_tasks.begin(); it != m_tasks.end();)
            it = Cancel(it, cancelled);
        // Ends before the lock is released, so the test below sees the outer value: it equals this
        // queue only when the whole call was made from inside one of its reports.
        ReportingScope reporting(this);
        ReportAndStop(cancelled);
    }
    // Outside the lock, which the task's end needs. A cancel made inside a
    // report of this queue runs under the lock of the one reporting, which
    // waits once it has left it.
    if (cancelled.awaited && t_reporting != this)
        AwaitStopped(cancelled, abandoned);
    return VSM_OK;
}

// The owner decides which task belongs to the asset and class, so without an owner nothing
// matches. Only the first match is cancelled; a later task for the same pair stays queued.
int32_t CRndrTaskQueue::DeleteOneTask(const CId& assetId, int32_t renderClass,
                                      std::unique_ptr<CRndrTask>* abandoned) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrTaskQueue::DeleteOneTask");
    Cancelled cancelled;
    {
        QueueLock lock(m_lock, kChangeMilliseconds);
        if (!lock.Held())
            return VSM_E_TIMEOUT;
        IRndrTaskOwner* owner = GetRndrTaskOwner();
        auto it = m_tasks.begin();
        while (it != m_tasks.end() &&
               !(owner && owner->IsTaskFor((*it)->GetTaskId(), assetId, renderClass)))
            ++it;
        if (it == m_tasks.end())
            return VSM_E_OBJECT_NOT_FOUND;
        Cancel(it, cancelled);
        ReportingScope reporting(this);
        ReportAndStop(cancelled);
    }
    if (cancelled.awaited && t_reporting != this)
        AwaitStopped(cancelled, abandoned);
    return VSM_OK;
}

void CRndrTaskQueue::AwaitStopped(const Cancelled& cancelled,
                                  std::unique_ptr<CRndrTask>* abandoned) {
    if (cancelled.awaited->WaitFor(std::chrono::milliseconds(s_stopMilliseconds.load())))
        return;
    {
        QueueLock lock(m_lock, kChangeMilliseconds);
        if (lock.Held()) {
            // Null when the task has already left the queue or its plug-in has returned. In both
            // cases its worker is on the way to setting the end, so the unbounded wait below
            // finishes.
            if (std::unique_ptr<CRndrTask> task = Abandon(cancelled.awaitedId)) {
                if (abandoned)
                    *abandoned = std::move(task);
                else
                    RndrLeftBehind::Keep(std::move(task));
                return;
            }
        }
    }
    // Its plug-in has returned: the rest of its end is the host's own.
    cancelled.awaited->Wait();
}

// Needs the queue's lock held. A refusal leaves the task queued for its own end to remove. On
// success the task must outlive its place in the queue, because its worker may still be inside
// Run, using the record and state.
std::unique_ptr<CRndrTask> CRndrTaskQueue::Abandon(const CId& taskId) {
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(),
                                    [&](const auto& task) { return task->GetTaskId() == taskId; });
    if (found == m_tasks.end() || !(*found)->Abandon())
        return nullptr;
    std::unique_ptr<CRndrTask> task = std::move(*found);
    m_tasks.erase(found);
    VSM_LOG(LOG_LEVEL_ERROR, "Plug-in " << task->GetPlugIn().GetPath() << " did not stop: task "
                                        << taskId.ToString() << " is left to it");
    // As a cancelled task's: the partial output goes, then the requester hears.
    if (const DataLocator* destination = task->GetRecord()->destination)
        std::remove(destination->path.GetPath());
    ReportingScope reporting(this);
    if (IRndrTaskOwner* owner = GetRndrTaskOwner())
        owner->ReportCancelled(taskId);
    return task;
}
