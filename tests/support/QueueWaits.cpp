/*
 * Routes the process-wide queue wait observer to the one live recorder, which keeps each wait with
 * the thread that began it; WaitFor polls that list. Record locks g_recorderMutex first, then the
 * recorder's m_mutex.
 */
#include "tests/support/QueueWaits.h"

#include "tests/support/Eventually.h"

namespace vsm::test {

namespace {

// Guards the recorder against a wait reported while it is going away.
std::mutex g_recorderMutex;
QueueWaits* g_recorder = nullptr;

} // namespace

QueueWaits::QueueWaits() {
    {
        std::lock_guard lock(g_recorderMutex);
        g_recorder = this;
    }
    vsm::platform::setQueueWaitObserver(&QueueWaits::Record);
}

QueueWaits::~QueueWaits() {
    vsm::platform::setQueueWaitObserver(nullptr);
    // A Record still using the object holds this mutex, so destruction waits for it; a later one
    // finds null and returns.
    std::lock_guard lock(g_recorderMutex);
    g_recorder = nullptr;
}

void QueueWaits::Record(vsm::platform::QueueWait wait) {
    const Entry entry{std::this_thread::get_id(), wait};
    std::lock_guard recorderLock(g_recorderMutex);
    if (!g_recorder)
        return;
    std::lock_guard lock(g_recorder->m_mutex);
    g_recorder->m_waits.push_back(entry);
}

bool QueueWaits::WaitFor(std::thread::id thread, vsm::platform::QueueWait wait) const {
    // Entries are never removed, so a wait begun before this call counts too.
    return Eventually([&] {
        std::lock_guard lock(m_mutex);
        for (const Entry& entry : m_waits)
            if (entry.thread == thread && entry.wait == wait)
                return true;
        return false;
    });
}

} // namespace vsm::test
