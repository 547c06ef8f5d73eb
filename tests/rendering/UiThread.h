#pragma once

#include "platform/dispatch/PlainDispatcher.h"

#include <future>
#include <thread>

// A user-interface thread of the test's own: a plain dispatcher running on a
// thread, installed as the process's user-interface dispatcher meanwhile.
class UiThread {
public:
    UiThread() {
        std::promise<vsm::platform::PlainDispatcher*> ready;
        m_thread = std::thread([&ready] {
            vsm::platform::PlainDispatcher dispatcher;
            vsm::platform::setUiDispatcher(&dispatcher);
            ready.set_value(&dispatcher);
            dispatcher.run();
            vsm::platform::setUiDispatcher(nullptr);
        });
        m_dispatcher = ready.get_future().get();
    }
    ~UiThread() {
        m_dispatcher->quit();
        m_thread.join();
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

private:
    std::thread m_thread;
    vsm::platform::PlainDispatcher* m_dispatcher = nullptr;
};
