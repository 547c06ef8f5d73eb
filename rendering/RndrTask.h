#pragma once

#include "codec/RenderPlugIn.h"
#include "foundation/Id.h"
#include "rendering/RndrTaskTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CRndrNotificationHandler;
class CRndrPlugIn;

// Set once a task's end has been handled (its completed callback and its
// notification ran): sticky, so a canceller that starts waiting late does not
// wait for ever.
class RndrTaskEnd {
public:
    // Names the thread that ends the task. A request handled on that thread
    // while it reports the end (a cancel answering the report) does not wait
    // for an end that only this thread can reach.
    void SetFinisher();
    void Set();
    void Wait();
    // False when the end has not come within the time.
    bool WaitFor(std::chrono::milliseconds bound);
    bool IsSet();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
    std::thread::id m_finisher;
};

// One compression or decompression: its own copy of the caller's record, the
// plug-in that does it, and the worker that runs it.
class CRndrTask {
public:
    // Copies the record's block, input format and locators; null when memory
    // runs out.
    static std::unique_ptr<CRndrTask> Make(const StRndrTaskRecord& record, CRndrPlugIn& plugIn,
                                           RndrTaskType kind, CRndrNotificationHandler& handler);
    ~CRndrTask();
    CRndrTask(const CRndrTask&) = delete;
    CRndrTask& operator=(const CRndrTask&) = delete;

    const CId& GetTaskId() const { return m_taskId; }
    RndrTaskType GetKind() const { return m_kind; }
    CRndrPlugIn& GetPlugIn() const { return m_plugIn; }
    StRndrTaskRecord* GetRecord() { return &m_record; }
    // Written under the queue's lock, read by the plug-in without one.
    int32_t GetState() const { return __atomic_load_n(&m_state, __ATOMIC_ACQUIRE); }
    void SetState(int32_t state) { __atomic_store_n(&m_state, state, __ATOMIC_RELEASE); }
    // Started and its end not yet handled.
    bool HasLiveWorker() const { return m_started && !m_end->IsSet(); }
    bool IsWaiting() const { return !m_started && GetState() == RNDR_TASK_WAITING; }
    std::shared_ptr<RndrTaskEnd> GetEnd() const { return m_end; }

    // Runs the task: the body of its worker thread, until its end has been
    // handled. The notification removes the task, so the caller touches
    // nothing of it after Run or FailWithoutWorker.
    void MarkStarted() { m_started = true; }
    void Run();
    // A task whose worker could not be made ends as failed without running.
    void FailWithoutWorker(int32_t error);
    // Gives up on a plug-in that does not stop: the task's progress goes,
    // and if the plug-in returns after all its worker ends without a word,
    // taking away whatever the plug-in wrote at the destination.
    // False when the plug-in has already returned (its end is on its way).
    bool Abandon();

private:
    CRndrTask(CRndrPlugIn& plugIn, RndrTaskType kind, CRndrNotificationHandler& handler);
    void StartProgress();
    void Finish();

    CId m_taskId;
    std::optional<int32_t> m_progressId; // none while it has not started
    int32_t m_state = RNDR_TASK_WAITING;
    CRndrPlugIn& m_plugIn;
    RndrTaskType m_kind;
    int32_t m_outcome = RNDR_OUTCOME_NOT_SET;
    int32_t m_error = 0;
    CRndrNotificationHandler& m_handler;
    StRndrTaskRecord m_record{};
    bool m_started = false;
    std::mutex m_runMutex; // guards the progress id and the two below
    bool m_returned = false;
    bool m_abandoned = false;
    std::shared_ptr<RndrTaskEnd> m_end = std::make_shared<RndrTaskEnd>();
};
