#pragma once

#include "platform/dispatch/Dispatcher.h"

// The dispatcher of a thread whose loop is the window-message queue: headless
// programs and tests.
namespace vsm::platform {

class PlainDispatcher : public Dispatcher {
public:
    int waitPumping(const std::vector<int>& descriptors, int milliseconds) override;
    // Runs tasks and window messages until quit (or WM_QUIT); returns the
    // exit code.
    int run();
    // Any thread: ends run once what was handed over before has run.
    void quit(int exitCode = 0);
};

} // namespace vsm::platform
