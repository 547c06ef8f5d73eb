#pragma once

#include "platform/UniqueFd.h"
#include "platform/window/WindowTypes.h"

#include <functional>
#include <memory>

class QObject;
class QSocketNotifier;

// Watches the process of the host whose messenger window the control
// application linked to, and calls once when that process has ended, however
// it ended (a killed host never closes the control application itself).
// Made and destroyed on the thread that runs the Qt event loop; the call comes
// from that loop.
namespace vsm::shell {

class HostProcessWatch {
public:
    // Calls ended from the loop when the window's process ends, or at once
    // (from the loop) when it runs no more or the window is gone. Not
    // watching without a window or when the system cannot watch a process.
    HostProcessWatch(platform::WindowHandle hostWindow, std::function<void()> ended);
    ~HostProcessWatch();
    HostProcessWatch(const HostProcessWatch&) = delete;
    HostProcessWatch& operator=(const HostProcessWatch&) = delete;

    bool watching() const { return m_watching; }

private:
    void Ended();

    std::function<void()> m_ended;
    platform::UniqueFd m_process;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_watching = false;
};

} // namespace vsm::shell
