#pragma once

#include "platform/dispatch/Dispatcher.h"

#include <memory>

class QSocketNotifier;

// The dispatcher of the thread that runs the QCoreApplication's event loop.
// That loop also serves the thread's window-message queue (and with it the
// tasks), and every pumping wait on the thread runs a nested Qt event loop, so
// Qt events, window messages and tasks all keep flowing while it waits. Lives in its own
// library: the services library never links Qt.
namespace vsm::platform {

class QtDispatcher : public Dispatcher {
public:
    // Made on the application's thread once the QCoreApplication exists.
    QtDispatcher();
    ~QtDispatcher() override;

    int waitPumping(const std::vector<int>& descriptors, int milliseconds) override;

private:
    void serveWindowMessages();

    std::unique_ptr<QSocketNotifier> m_windowQueue;
};

} // namespace vsm::platform
