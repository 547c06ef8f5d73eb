/*
 * Starts and stops window timers on the calling thread's queue, after checking in the window table
 * that this thread owns the window; an unknown window or one of another thread gives false.
 */
#include "platform/window/Timer.h"

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowTable.h"

namespace vsm::platform {

bool setTimer(WindowHandle window, uint32_t id, uint32_t milliseconds, TimerKind kind) {
    auto record = WindowTable::instance().find(window);
    if (!record || record->owner != std::this_thread::get_id())
        return false;
    return MessageQueue::current()->setTimer(window, id, milliseconds, kind);
}

bool killTimer(WindowHandle window, uint32_t id) {
    auto record = WindowTable::instance().find(window);
    if (!record || record->owner != std::this_thread::get_id())
        return false;
    return MessageQueue::current()->killTimer(window, id);
}

} // namespace vsm::platform
