#pragma once

#include "codec/ProgressPacer.h"

#include <cstdint>

// What a compress or decompress run needs of its host: the host's state word,
// read after every pass (4 cancels), and the progress callback.
struct CodecTask {
    const int32_t* control = nullptr;
    CProgressPacer::Callback progress = nullptr;

    // The host writes the word from another thread while the task runs.
    bool IsCancelled() const {
        return control && __atomic_load_n(control, __ATOMIC_RELAXED) == kCancelled;
    }

    static constexpr int32_t kCancelled = 4;
};

// Status words a task ends with.
enum : int32_t { CODEC_STATUS_DONE = 1, CODEC_STATUS_CANCELLED = 2, CODEC_STATUS_FAILED = 3 };

// Frames in one block of the coder; both directions pass this many at a time.
inline constexpr uint32_t kCodecBlockFrames = 128;

// Ends a task as failed with the given result code.
inline int32_t FailCodecTask(int32_t* status, int32_t code) {
    *status = CODEC_STATUS_FAILED;
    return code;
}
