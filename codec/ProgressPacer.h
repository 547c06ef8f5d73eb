#pragma once

#include <cstdint>

namespace vsm::codec {

// Reports the progress of a long coding task at most every 330 ms to the
// plug-in's progress callback (which may be null: then only the clock moves).
class ProgressPacer {
public:
    using Callback = void (*)(int percent);
    enum class Mode {
        Compress,  // reports when the clock is past the due time, clamped 0..100
        Decompress // reports when the due time is reached, not clamped
    };

    ProgressPacer(Callback callback, Mode mode);

    // After a pass: `done` of `total` bytes were processed before the pass.
    void Update(double done, double total);

private:
    Callback m_callback;
    Mode m_mode;
    int64_t m_due;
};

} // namespace vsm::codec
