/*
 * Keeps one process-wide callback and calls it when a wait is reported.
 */
#include "platform/window/QueueWaitObserver.h"

#include <atomic>

namespace vsm::platform {

namespace {

std::atomic<QueueWaitObserver> g_queueWaitObserver{nullptr};

} // namespace

void setQueueWaitObserver(QueueWaitObserver observer) {
    g_queueWaitObserver.store(observer);
}

void notifyQueueWait(QueueWait wait) {
    // One load, so the pointer tested is the pointer called.
    if (const QueueWaitObserver observer = g_queueWaitObserver.load())
        observer(wait);
}

} // namespace vsm::platform
