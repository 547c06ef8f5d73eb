#pragma once

#include <cstdint>

// A render task's state word, which is also the plug-in's control word.
enum RndrTaskState : int32_t {
    RNDR_TASK_WAITING = 0,
    RNDR_TASK_RUNNING = 1,
    RNDR_TASK_DELETED = 3,   // removed when it ends
    RNDR_TASK_CANCELLED = 4, // the plug-in stops after its current pass
};

enum RndrTaskType : int32_t {
    RNDR_TASK_DECOMPRESS = 0, // DoRendering
    RNDR_TASK_COMPRESS = 1,   // DoPreProcessing
};

// The plug-in's status word.
enum RndrTaskOutcome : int32_t {
    RNDR_OUTCOME_NOT_SET = 0,
    RNDR_OUTCOME_DONE = 1,
    RNDR_OUTCOME_CANCELLED = 2,
    RNDR_OUTCOME_FAILED = 3,
};
