#pragma once

#include "foundation/Id.h"

#include <cstdint>

// What the task queue needs of whoever started its tasks (the rendering
// glue, which sits above): which asset a task renders, and the report of a
// task cancelled before it ran.
class IRndrTaskOwner {
public:
    virtual ~IRndrTaskOwner() = default;
    // True when the task renders that asset and class; false when it does
    // not or cannot be told.
    virtual bool IsTaskFor(const CId& taskId, const CId& assetId, int32_t renderClass) = 0;
    // Reports the task as cancelled (0x00040103) to whoever asked for it and
    // forgets it; 0 or why nothing was reported.
    virtual int32_t ReportCancelled(const CId& taskId) = 0;
};

// The process's owner of tasks, null while there is none.
IRndrTaskOwner* GetRndrTaskOwner();
void SetRndrTaskOwner(IRndrTaskOwner* owner);
