/*
 * A determinate task whose text carries a percentage, built with the base class's own constructor
 * arguments.
 */
#pragma once

#include "services/DeterminateTask.h"

// Shown as "status title (n%)...".
class CPercentageTask : public CDeterminateTask {
public:
    using CDeterminateTask::CDeterminateTask;

    int32_t GetTaskType() const override { return PercentageTask; }
    std::string GetText() const override;
};
