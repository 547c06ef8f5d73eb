#pragma once

#include "platform/window/WindowTypes.h"

// Window timers: WM_TIMER with the timer's id in wParam reaches the window's
// procedure from its thread's loop when the interval has passed and nothing else
// waits. A one-shot timer fires once and is then gone.
namespace vsm::platform {

enum class TimerKind { Periodic, OneShot };

// Starts, or restarts with the new interval, the timer of that id; only for a
// window of the calling thread.
bool setTimer(WindowHandle window, uint32_t id, uint32_t milliseconds,
              TimerKind kind = TimerKind::Periodic);
bool killTimer(WindowHandle window, uint32_t id);

} // namespace vsm::platform
