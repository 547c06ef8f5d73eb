#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vsm::platform {

// The kernel's id of the calling thread (gettid), as the system's 32-bit id.
uint32_t currentThreadId();

// Names the calling thread for debuggers (at most 15 characters are kept).
void setCurrentThreadName(const std::string& name);

enum class ThreadPriority { Lowest, BelowNormal, Normal, AboveNormal };

// Best effort: the scheduler's niceness of the calling thread. Raising it
// above normal needs a privilege most users lack; false when it was refused.
bool setCurrentThreadPriority(ThreadPriority priority);

// The processors the process may run on (its affinity), at least one.
size_t usableCores();

} // namespace vsm::platform
