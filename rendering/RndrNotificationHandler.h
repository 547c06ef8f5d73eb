#pragma once

#include "foundation/Id.h"

#include <cstdint>

// Receives the outcome of a render task, on the task's worker thread, after
// the task's completed callback has run.
class CRndrNotificationHandler {
public:
    virtual ~CRndrNotificationHandler() = default;
    virtual void TaskCompleted(const CId& taskId) = 0;
    virtual void TaskCancelled(const CId& taskId) = 0;
    virtual void TaskErrorOccured(const CId& taskId, int32_t error) = 0;
};
