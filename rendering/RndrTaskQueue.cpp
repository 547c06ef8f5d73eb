#include "rendering/RndrTaskQueue.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "rendering/IRndrTaskOwner.h"

#include <utility>

namespace {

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

// The queue whose cancelled tasks this thread is reporting, under its lock.
thread_local const CRndrTaskQueue* t_reporting = nullptr;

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
        cancelled.awaited = task->GetEnd();
        cancelled.running = nullptr;
    }
}

int32_t CRndrTaskQueue::DeleteAll() {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrTaskQueue::DeleteAll");
    Cancelled cancelled;
    {
        QueueLock lock(m_lock, kChangeMilliseconds);
        if (!lock.Held())
            return VSM_E_TIMEOUT;
        for (auto it = m_tasks.begin(); it != m_tasks.end();)
            it = Cancel(it, cancelled);
        ReportingScope reporting(this);
        ReportAndStop(cancelled);
    }
    // Outside the lock, which the task's end needs. A cancel made inside a
    // report of this queue runs under the lock of the one reporting, which
    // waits once it has left it.
    if (cancelled.awaited && t_reporting != this)
        cancelled.awaited->Wait();
    return VSM_OK;
}

int32_t CRndrTaskQueue::DeleteOneTask(const CId& assetId, int32_t renderClass) {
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
        cancelled.awaited->Wait();
    return VSM_OK;
}
