#pragma once

namespace vsm::platform {

// The ways a thread blocks on its message queue.
enum class QueueWait {
    ForWork,         // getMessage with nothing waiting
    ForAnswer,       // a send to another thread's window, queued there
    PumpingMessages, // waitPumpingMessages, before its first poll
};

// Called on the waiting thread as it begins to block: lets a test act once a
// thread is waiting where it means rather than after a delay that probably
// got it there. None by default; the observer must be safe to call from any
// thread.
using QueueWaitObserver = void (*)(QueueWait wait);
void setQueueWaitObserver(QueueWaitObserver observer);
void notifyQueueWait(QueueWait wait);

} // namespace vsm::platform
