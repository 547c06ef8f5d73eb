#pragma once

#include <cstdint>
#include <string>

// What the file transfers tell the control application's progress handler:
// task status texts, aggregate work of a delivery, and the observed receive
// speed. The application installs its relay to the handler while it has one;
// until then nothing is told.
class ITransferProgress {
public:
    virtual ~ITransferProgress() = default;
    virtual void SetTaskStatus(int32_t task, const std::string& text) = 0;
    virtual void AddAggregateWork(int32_t task, int64_t bytes, int32_t kind) = 0;
    virtual void ResetTaskTimer(int32_t task) = 0;
    // Milliseconds per byte of the last media-server download.
    virtual void SubmitReceiveWeight(float millisecondsPerByte) = 0;
    virtual void RemoveTask(int32_t task) = 0;
    // The tasks a post or a download shows: a new task without progress under
    // a new id (0 when none is made), such a task under a given id, a task
    // with a total and a remaining-time estimate, and the amount done of it.
    virtual int32_t CreateIndeterminateTask(const std::string& /*text*/, int32_t /*priority*/,
                                            bool /*busy*/) {
        return 0;
    }
    virtual void AddIndeterminateTask(int32_t /*task*/, const std::string& /*text*/,
                                      int32_t /*priority*/, bool /*busy*/) {}
    virtual void AddTimeTask(int32_t /*task*/, const std::string& /*status*/,
                             const std::string& /*title*/, int64_t /*total*/,
                             int32_t /*priority*/) {}
    virtual void SetTaskDone(int32_t /*task*/, int64_t /*done*/) {}
};

// The installed handler, or null; the installer keeps ownership.
ITransferProgress* GetTransferProgress();
void SetTransferProgress(ITransferProgress* progress);
