#pragma once

#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <functional>

namespace vsm::platform {

// Calls `ended` once on the calling thread, from its message queue (so while
// that thread waits in its loop or serves sends), when the process that owns
// the window ends, however it ends. False when that process cannot be watched:
// the window is unknown or its process is gone already, or the system gives no
// handle on it.
bool watchWindowProcessEnd(WindowHandle window, std::function<void()> ended);

// The same for the process with the id and start time (clock ticks since
// boot, which tell it from a later process given its id); one that has ended
// already is told of from the queue too. False only when the system gives no
// handle on processes.
bool watchProcessEnd(int32_t pid, uint64_t startTime, std::function<void()> ended);

} // namespace vsm::platform
