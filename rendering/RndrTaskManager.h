#pragma once

#include "codec/RenderPlugIn.h"
#include "platform/OwnedThread.h"
#include "rendering/RndrNotificationHandler.h"
#include "rendering/RndrTaskQueue.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CRndrPlugIn;

// Starts, deletes and cancels render tasks. Tasks run one at a time in the
// order they were added, each on a worker thread of its own. When a task has
// ended, its worker hands the user-interface thread the "rendering done" work:
// join the worker and start the next task.
class CRndrTaskManager final : public CRndrNotificationHandler {
public:
    // Hands work to the user-interface thread; false when there is none to
    // take it (the worker then starts the next task itself).
    using UiPoster = std::function<bool(std::function<void()>)>;
    static UiPoster UiDispatcherPoster();

    explicit CRndrTaskManager(UiPoster poster = UiDispatcherPoster());
    // Cancels every task, waits for the running one and joins every worker.
    ~CRndrTaskManager() override;
    CRndrTaskManager(const CRndrTaskManager&) = delete;
    CRndrTaskManager& operator=(const CRndrTaskManager&) = delete;

    // Makes the task (0x88140107 when it cannot be), writes its id and starts
    // it when nothing runs or waits ahead of it.
    int32_t AddTask(const StRndrTaskRecord* record, CId* taskId, CRndrPlugIn* plugIn,
                    RndrTaskType kind);
    // Starts the first waiting task unless one runs.
    int32_t StartNextTask();
    int32_t GetTask(const CId& taskId, StRndrTaskRecord** out);
    // A running task is marked deleted and goes when it ends; another goes now
    // without any report.
    int32_t DeleteTask(const CId& taskId);
    int32_t CancelAllTasks();
    int32_t CancelRendering(const CId& assetId, int32_t renderClass);
    void SetPaused(bool paused);

    void TaskCompleted(const CId& taskId) override;
    void TaskCancelled(const CId& taskId) override;
    void TaskErrorOccured(const CId& taskId, int32_t error) override;

private:
    // Starts a waiting task's worker; 0x8404A100 when no thread can be made.
    int32_t Start(CRndrTask& task);
    // Starts the first waiting task unless one runs. One whose worker cannot
    // be made is handed back in *notStarted, still counted as running (so a
    // manager that goes waits for it), to be failed outside every lock.
    int32_t StartFirstWaiting(CRndrTask** notStarted);
    void TaskEnded(const CId& taskId);
    // A task whose plug-in did not stop (already reported): its worker is let
    // go of, the task and its plug-in kept, and the next task may start.
    void LeaveBehind(std::unique_ptr<CRndrTask> task);
    // Takes an ended task's worker out of the manager, to be joined.
    vsm::platform::OwnedThread TakeWorker(const CId& taskId);
    // Joins the workers that have ended without a user-interface thread,
    // except the caller's own.
    void ReapEndedWorkers(const CId& endedTaskId);

    UiPoster m_poster;
    CRndrTaskQueue m_queue;
    std::mutex m_workersMutex; // guards the three below
    std::map<CId, vsm::platform::OwnedThread> m_workers;
    std::vector<CId> m_endedWorkers;
    bool m_stopping = false;
    // Lets work handed to the user-interface thread know whether the manager
    // still exists when it runs, and keeps it from going meanwhile.
    struct Liveness {
        std::mutex mutex;
        bool alive = true;
    };
    std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};
