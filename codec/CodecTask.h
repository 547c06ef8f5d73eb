#pragma once

#include "codec/ProgressPacer.h"
#include "codec/TaskWords.h"

#include <algorithm>
#include <cstdint>

namespace vsm::codec {

// What a compress or decompress run needs of its host: the host's state word,
// read after every pass, and the progress callback.
struct CodecTask {
    const int32_t* control = nullptr;
    ProgressPacer::Callback progress = nullptr;

    // The host writes the word from another thread while the task runs.
    bool IsCancelled() const {
        return control && __atomic_load_n(control, __ATOMIC_RELAXED) == RNDR_CONTROL_CANCELLED;
    }
};

// Frames in one block of the coder; both directions pass this many at a time.
inline constexpr uint32_t kBlockFrames = 128;

// Frames the encoder codes in the pass that starts with `left` bytes of sound
// data to go: up to a block, and with one-byte frames one more than the data
// holds when the data ends inside the block (the byte after the sound data is
// coded too, and dropped again on decoding). Sound data that ends inside a
// frame codes that frame whole, the bytes after the sound data in it as
// they come from the file, and decoding drops them. Frames after these in the
// pass are coded as zeros.
inline uint32_t CodedFrames(uint64_t left, uint32_t frameSize) {
    const uint64_t partial = (left + frameSize - 1) / frameSize;
    return static_cast<uint32_t>(
        std::min<uint64_t>(kBlockFrames, std::max((left + 1) / frameSize, partial)));
}

// Ends a task as failed with the given result code.
inline int32_t FailTask(int32_t* status, int32_t code) {
    *status = RNDR_STATUS_FAILED;
    return code;
}

} // namespace vsm::codec
