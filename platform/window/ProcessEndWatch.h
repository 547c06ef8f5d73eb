#pragma once

#include "platform/window/WindowTypes.h"

#include <functional>

namespace vsm::platform {

// Calls `ended` once on the calling thread, from its message queue (so while
// that thread waits in its loop or serves sends), when the process that owns
// the window ends, however it ends. False when that process cannot be watched:
// the window is unknown or its process is gone already, or the system gives no
// handle on it.
bool watchWindowProcessEnd(WindowHandle window, std::function<void()> ended);

} // namespace vsm::platform
