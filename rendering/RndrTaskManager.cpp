#include "rendering/RndrTaskManager.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "platform/dispatch/Dispatcher.h"
#include "rendering/RndrCallbackScope.h"
#include "rendering/RndrLeftBehind.h"
#include "rendering/RndrProgressGate.h"

#include <system_error>

CRndrTaskManager::UiPoster CRndrTaskManager::UiDispatcherPoster() {
    return [](std::function<void()> work) {
        vsm::platform::Dispatcher* dispatcher = vsm::platform::uiDispatcher();
        return dispatcher && dispatcher->post(std::move(work));
    };
}

CRndrTaskManager::CRndrTaskManager(UiPoster poster) : m_poster(std::move(poster)) {}

CRndrTaskManager::~CRndrTaskManager() {
    {
        std::lock_guard lock(m_workersMutex);
        m_stopping = true;
    }
    CancelAllTasks();
    {
        std::lock_guard lock(m_liveness->mutex);
        m_liveness->alive = false;
    }
    std::map<CId, vsm::platform::OwnedThread> workers;
    {
        std::lock_guard lock(m_workersMutex);
        workers.swap(m_workers);
    }
    // Deleted by its own worker (inside a callback of that worker's task),
    // the manager lets that thread end by itself: it is joined after.
    for (auto& [id, worker] : workers)
        worker.join();
}

int32_t CRndrTaskManager::AddTask(const StRndrTaskRecord* record, CId* taskId, CRndrPlugIn* plugIn,
                                  RndrTaskType kind) {
    if (!record || !taskId || !plugIn)
        return VSM_E_NULL_POINTER;
    std::unique_ptr<CRndrTask> task = CRndrTask::Make(*record, *plugIn, kind, *this);
    if (!task)
        return VSM_E_CREATE_OBJECT;
    const CId id = task->GetTaskId();
    if (!m_queue.Lock(CRndrTaskQueue::kChangeMilliseconds))
        return VSM_E_TIMEOUT;
    int32_t result = m_queue.Add(std::move(task));
    CRndrTask* first = nullptr;
    CRndrTask* notStarted = nullptr;
    if (result == VSM_OK && m_queue.GetFirstActive(&first) == VSM_OK && first->IsWaiting()) {
        if (const int32_t started = Start(*first); started != VSM_OK) {
            // Never left behind as running: the new task's caller hears of
            // the failure at once, an older task's requester through its end.
            if (first->GetTaskId() == id) {
                m_queue.Remove(id);
                result = started;
            } else {
                notStarted = first;
            }
        }
    }
    m_queue.Unlock();
    if (notStarted)
        notStarted->FailWithoutWorker(VSM_E_RENDER_THREAD);
    if (result == VSM_OK)
        *taskId = id;
    return result;
}

int32_t CRndrTaskManager::Start(CRndrTask& task) {
    {
        std::lock_guard lock(m_workersMutex);
        if (m_stopping)
            return VSM_E_RENDER_THREAD;
    }
    task.SetState(RNDR_TASK_RUNNING);
    task.MarkStarted();
    try {
        vsm::platform::OwnedThread worker;
        worker.start([&task] {
            // The task's callbacks may delete the services: that happens
            // here, after the task has ended.
            RndrCallbackScope scope;
            task.Run();
        });
        std::lock_guard lock(m_workersMutex);
        m_workers.emplace(task.GetTaskId(), std::move(worker));
    } catch (const std::system_error&) {
        return VSM_E_RENDER_THREAD;
    }
    return VSM_OK;
}

int32_t CRndrTaskManager::StartNextTask() {
    // A task that cannot start ends on this thread: services deleted inside its
    // report go once this scope ends.
    RndrCallbackScope scope;
    for (;;) {
        CRndrTask* notStarted = nullptr;
        const int32_t result = StartFirstWaiting(&notStarted);
        if (!notStarted)
            return result;
        // Its requester hears of the failure; the next task gets its turn.
        notStarted->FailWithoutWorker(result);
    }
}

int32_t CRndrTaskManager::StartFirstWaiting(CRndrTask** notStarted) {
    {
        std::lock_guard lock(m_workersMutex);
        if (m_stopping)
            return VSM_OK;
    }
    if (!m_queue.Lock(CRndrTaskQueue::kChangeMilliseconds))
        return VSM_E_TIMEOUT;
    CRndrTask* first = nullptr;
    int32_t result = m_queue.GetFirstActive(&first);
    if (result != VSM_OK || !first->IsWaiting()) {
        m_queue.Unlock();
        return VSM_OK;
    }
    result = Start(*first);
    m_queue.Unlock();
    if (result != VSM_OK)
        *notStarted = first;
    return result;
}

int32_t CRndrTaskManager::GetTask(const CId& taskId, StRndrTaskRecord** out) {
    CRndrTask* task = nullptr;
    if (const int32_t result = m_queue.Find(taskId, &task))
        return result;
    if (out)
        *out = task->GetRecord();
    return VSM_OK;
}

int32_t CRndrTaskManager::DeleteTask(const CId& taskId) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrTaskManager::DeleteTask");
    VSM_LOG(LOG_LEVEL_INFO, "deleting " << taskId.ToString());
    if (!m_queue.Lock(CRndrTaskQueue::kChangeMilliseconds))
        return VSM_E_TIMEOUT;
    CRndrTask* task = nullptr;
    int32_t result = m_queue.Find(taskId, &task);
    if (result == VSM_OK) {
        if (task->HasLiveWorker()) {
            VSM_LOG(LOG_LEVEL_INFO, "setting deleted state" << taskId.ToString());
            task->SetState(RNDR_TASK_DELETED);
        } else {
            VSM_LOG(LOG_LEVEL_INFO, "actually deleting" << taskId.ToString());
            m_queue.Remove(taskId);
        }
    }
    m_queue.Unlock();
    return result;
}

int32_t CRndrTaskManager::CancelAllTasks() {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrTaskManager::CancelAllTasks");
    VSM_LOG(LOG_LEVEL_INFO, "canceling all tasks");
    SetPaused(false);
    std::unique_ptr<CRndrTask> abandoned;
    const int32_t result = m_queue.DeleteAll(&abandoned);
    if (abandoned)
        LeaveBehind(std::move(abandoned));
    return result;
}

int32_t CRndrTaskManager::CancelRendering(const CId& assetId, int32_t renderClass) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrTaskManager::CancelRendering");
    VSM_LOG(LOG_LEVEL_INFO, "canceling task with id " << assetId.ToString());
    SetPaused(false);
    std::unique_ptr<CRndrTask> abandoned;
    const int32_t result = m_queue.DeleteOneTask(assetId, renderClass, &abandoned);
    if (abandoned)
        LeaveBehind(std::move(abandoned));
    return result;
}

void CRndrTaskManager::LeaveBehind(std::unique_ptr<CRndrTask> task) {
    {
        std::lock_guard lock(m_workersMutex);
        if (const auto found = m_workers.find(task->GetTaskId()); found != m_workers.end()) {
            found->second.release();
            m_workers.erase(found);
        }
    }
    RndrLeftBehind::Keep(std::move(task));
    StartNextTask();
}

void CRndrTaskManager::SetPaused(bool paused) {
    RndrProgressGate::SetPaused(paused);
}

void CRndrTaskManager::TaskCompleted(const CId& taskId) {
    TaskEnded(taskId);
}

void CRndrTaskManager::TaskCancelled(const CId& taskId) {
    TaskEnded(taskId);
}

void CRndrTaskManager::TaskErrorOccured(const CId& taskId, int32_t error) {
    {
        CLogScope scope(LOG_SOURCE_RNDR, "CRndrTaskManager::TaskErrorOccured");
        VSM_LOG(LOG_LEVEL_ERROR,
                "Rendering Task Failed. TaskID=" << taskId.ToString() << " ErrorCode=" << error);
    }
    TaskEnded(taskId);
}

// A task that has ended is needed by nobody: whatever its state, it goes, so
// that a task nobody deleted cannot hold up the queue.
void CRndrTaskManager::TaskEnded(const CId& taskId) {
    m_queue.Remove(taskId);
    // The worker is joined without holding the manager alive: a worker that
    // deletes the manager after its task waits for that.
    const bool posted = m_poster([this, liveness = m_liveness, taskId] {
        // Made first so that it ends last: services deleted inside the report
        // of a task that could not start go after the lock below is released.
        RndrCallbackScope scope;
        vsm::platform::OwnedThread worker;
        {
            std::lock_guard lock(liveness->mutex);
            if (!liveness->alive)
                return;
            worker = TakeWorker(taskId);
        }
        worker.join();
        CRndrTask* notStarted = nullptr;
        int32_t result = VSM_OK;
        {
            std::lock_guard lock(liveness->mutex);
            if (!liveness->alive)
                return;
            result = StartFirstWaiting(&notStarted);
        }
        // Ended outside the lock, as a worker ends its task: a manager that is
        // going waits for this end, and the end hands over the next start.
        if (notStarted)
            notStarted->FailWithoutWorker(result);
    });
    if (!posted) {
        // No user-interface thread: the worker starts the next task itself and
        // is joined by a later one, or at the end.
        ReapEndedWorkers(taskId);
        StartNextTask();
    }
}

void CRndrTaskManager::ReapEndedWorkers(const CId& endedTaskId) {
    std::vector<vsm::platform::OwnedThread> reaped;
    {
        std::lock_guard lock(m_workersMutex);
        m_endedWorkers.push_back(endedTaskId);
        // The manager is going and joins every worker, one of which may be
        // going about it and waiting for this one.
        if (m_stopping)
            return;
        for (auto it = m_endedWorkers.begin(); it != m_endedWorkers.end();) {
            const auto found = m_workers.find(*it);
            if (found == m_workers.end() || found->second.isCurrent()) {
                ++it;
                continue;
            }
            reaped.push_back(std::move(found->second));
            m_workers.erase(found);
            it = m_endedWorkers.erase(it);
        }
    }
    for (vsm::platform::OwnedThread& worker : reaped)
        worker.join();
}

vsm::platform::OwnedThread CRndrTaskManager::TakeWorker(const CId& taskId) {
    std::lock_guard lock(m_workersMutex);
    const auto found = m_workers.find(taskId);
    if (found == m_workers.end())
        return {};
    vsm::platform::OwnedThread worker = std::move(found->second);
    m_workers.erase(found);
    return worker;
}
