#pragma once

#include "platform/window/QueueWaitObserver.h"

#include <mutex>
#include <thread>
#include <vector>

namespace vsm::test {

// Records every thread that begins to block on its message queue while it
// lives, so that a test acts once a thread waits where the test means (a send
// queued for a busy window, a pumping wait begun), never after a delay that
// probably got it there. One at a time.
class QueueWaits {
public:
    QueueWaits();
    ~QueueWaits();
    QueueWaits(const QueueWaits&) = delete;
    QueueWaits& operator=(const QueueWaits&) = delete;

    // True once the thread has begun such a wait (false after 10 s).
    bool WaitFor(std::thread::id thread, vsm::platform::QueueWait wait) const;

private:
    struct Entry {
        std::thread::id thread;
        vsm::platform::QueueWait wait;
    };
    static void Record(vsm::platform::QueueWait wait);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_waits;
};

} // namespace vsm::test
