/*
 * Drives a thread from its window-message queue; quit travels as a posted task, so tasks handed
 * over earlier run before the loop ends.
 */
#include "platform/dispatch/PlainDispatcher.h"

#include "platform/window/MessageLoop.h"

namespace vsm::platform {

int PlainDispatcher::waitPumping(const std::vector<int>& descriptors, int milliseconds) {
    return waitPumpingMessages(descriptors, milliseconds);
}

int PlainDispatcher::run() {
    Message message;
    while (getMessage(message))
        dispatchMessage(message);
    // The message that ended the loop carries the exit code.
    return static_cast<int>(message.wParam);
}

void PlainDispatcher::quit(int exitCode) {
    post([exitCode] { postQuitMessage(exitCode); });
}

} // namespace vsm::platform
