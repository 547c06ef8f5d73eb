#pragma once

#include "foundation/RecursiveLock.h"
#include "progress/ProgressTask.h"
#include "progress/ProgressWeights.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The control application's registry of long-running work shown as progress:
// tasks under 32-bit ids, each with a text and a priority; the status bar
// shows the text of the task of highest priority (among equals the greatest
// id). Fixed ids: -1 the session title, -2 transfers paused, -3 reconnecting,
// -4 the delivery, -5 work waiting for a reconnect; the Create operations hand
// out 0, 1, 2, ...
//
// A process-wide singleton. Every operation holds the handler's lock for its
// whole length (a task's callback may call back into the handler on the same
// thread); a lock not had in 30 s throws CVsmNonFatalException 0x88040101.
// Threads that outlive a caller's DeleteInstance hold the handler through
// Acquire, so it goes only when the last of them lets go.
class CProgressHandler {
public:
    // Where the handler shows the chosen text and busy flag; the control
    // services install theirs. Called under the handler's lock: it must only
    // hand the text on.
    using StatusTextSink = std::function<void(const std::string&, bool)>;

    CProgressHandler();
    // Removes every task and writes the weights back to the preferences.
    ~CProgressHandler();
    CProgressHandler(const CProgressHandler&) = delete;
    CProgressHandler& operator=(const CProgressHandler&) = delete;

    // The handler, made on first use.
    static CProgressHandler* GetInstance();
    // The same, held for as long as the caller keeps it.
    static std::shared_ptr<CProgressHandler> Acquire();
    // Drops the process's handler; the next GetInstance makes a new one.
    static void DeleteInstance();
    static void SetStatusTextSink(StatusTextSink sink);

    // Registering tasks: an id already in use loses its task.
    void AddIndeterminateTask(int32_t id, const std::string& text, int32_t priority, bool busy,
                              ProgressTaskCallback callback);
    void AddPercentageTask(int32_t id, const std::string& status, const std::string& title,
                           int64_t total, int32_t priority);
    void AddCountTask(int32_t id, const std::string& status, const std::string& title,
                      int64_t total, int32_t priority, ProgressTaskCallback callback);
    void AddTimeTask(int32_t id, const std::string& status, const std::string& title, int64_t total,
                     int32_t priority, ProgressTaskCallback callback);
    void AddAggregateTask(int32_t id, const std::string& status, const std::string& title,
                          int64_t totalBytes, bool receiving, ProgressTaskCallback callback);
    // The same under the next free id, which they return.
    int32_t CreateIndeterminateTask(const std::string& text, int32_t priority, bool busy,
                                    ProgressTaskCallback callback);
    int32_t CreatePercentageTask(const std::string& status, const std::string& title, int64_t total,
                                 int32_t priority);
    int32_t CreateCountTask(const std::string& status, const std::string& title, int64_t total,
                            int32_t priority, ProgressTaskCallback callback);
    int32_t CreateTimeTask(const std::string& status, const std::string& title, int64_t total,
                           int32_t priority, ProgressTaskCallback callback);

    // Updating tasks; an unknown id does nothing.
    void SetTaskDone(int32_t id, int64_t done);
    void SetTaskTitle(int32_t id, const std::string& title);
    void SetTaskStatus(int32_t id, const std::string& status);
    // Aggregate tasks only.
    void AddAggregateWork(int32_t id, int64_t amount, int32_t kind);
    void SetAggregateShares(int32_t id, float network, float zlib, float lossless);
    void ResetTaskTimer(int32_t id);

    // The status bar then shows the next task, as after an addition.
    void RemoveTask(int32_t id);
    // Also forgets the remembered text; hands nothing to the status bar.
    void RemoveAllTasks();
    void RefreshStatusText();

    float GetSendWeight();
    float GetReceiveWeight();
    float GetZlibWeight();
    float GetQuibWeight();
    float GetStoredZlibWeight();
    void SubmitSendWeight(float measured);
    void SubmitReceiveWeight(float measured);
    void SubmitZlibWeight(float measured);
    void SubmitQuibWeight(float measured);
    void ScaleZlibWeight(float factor);

    // The text of the task under the id, if there is one.
    std::optional<std::string> GetTaskText(int32_t id);
    // The last text and busy flag handed to the status bar.
    std::pair<std::string, bool> GetStatusText();

private:
    class Guard;
    using TaskPtr = std::unique_ptr<vsm::progress::CProgressTask>;

    // Puts the task under the id and notifies it; true when it had no callback.
    bool Put(int32_t id, TaskPtr task);
    vsm::progress::CProgressTask* Find(int32_t id);
    void NotifyAndRefresh(vsm::progress::CProgressTask& task);
    int32_t NextId() { return m_nextId++; }

    CRecursiveLock m_lock;
    CProgressWeights m_weights;
    std::map<int32_t, TaskPtr> m_tasks;
    int32_t m_nextId = 0;
    std::string m_statusText;
    bool m_busy = false;
};
