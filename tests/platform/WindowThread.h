#pragma once

#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"

#include <future>
#include <string>
#include <thread>

namespace vsm::test {

// A thread that owns one window and runs a message loop until WM_QUIT. Its
// procedure ends the loop on WM_QUIT_REQUEST (wrap it in quitting()).
class WindowThread {
public:
    explicit WindowThread(platform::WindowProc proc, std::string title = {}) {
        std::promise<platform::WindowHandle> made;
        auto handle = made.get_future();
        m_thread = std::thread([&, proc = std::move(proc), title] {
            m_threadId = std::this_thread::get_id();
            const platform::WindowHandle window = platform::createWindow(title, proc);
            made.set_value(window);
            platform::Message message;
            while (window != 0 && platform::getMessage(message))
                platform::dispatchMessage(message);
        });
        m_window = handle.get();
    }
    ~WindowThread() { stop(); }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    void stop() {
        if (m_thread.joinable()) {
            platform::postMessage(m_window, WM_QUIT_REQUEST, 0, 0);
            m_thread.join();
        }
    }

    platform::WindowHandle window() const { return m_window; }
    std::thread::id threadId() const { return m_threadId; }

    static constexpr uint32_t WM_QUIT_REQUEST = platform::WM_APP + 0x3F;

private:
    std::thread m_thread;
    std::thread::id m_threadId;
    platform::WindowHandle m_window = 0;
};

// Wraps a procedure so it also ends its thread's loop on WM_QUIT_REQUEST.
inline platform::WindowProc quitting(platform::WindowProc inner) {
    return [inner](platform::WindowHandle w, uint32_t m, platform::WParam wp,
                   platform::LParam lp) -> platform::MessageResult {
        if (m == WindowThread::WM_QUIT_REQUEST) {
            platform::postQuitMessage(0);
            return 0;
        }
        return inner(w, m, wp, lp);
    };
}

} // namespace vsm::test
