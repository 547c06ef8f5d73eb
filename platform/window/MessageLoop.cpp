/*
 * Runs the calling thread's message loop on top of its MessageQueue: messages are taken one at a
 * time and handed to a window procedure or, without a window, to the thread's handler. A pumping
 * wait does the same while it also watches descriptors. The handler and the replacement wait are
 * thread-local, so setting them affects the calling thread only.
 */
#include "platform/window/MessageLoop.h"

#include "platform/Poll.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/QueueWaitObserver.h"
#include "platform/window/WindowTable.h"

#include <poll.h>

namespace vsm::platform {

bool getMessage(Message& message) {
    auto queue = MessageQueue::current();
    // A wait can end without a message to return, for instance when only a send came in, so the
    // queue is asked again each time.
    while (!queue->takeNext(message))
        queue->waitForWork(-1);
    return message.message != WM_QUIT;
}

// WM_QUIT also gives true and is used up, so the caller has to check for it.
bool peekMessage(Message& message) {
    return MessageQueue::current()->takeNext(message);
}

namespace {

thread_local ThreadMessageHandler t_threadMessageHandler;

} // namespace

void setThreadMessageHandler(ThreadMessageHandler handler) {
    t_threadMessageHandler = std::move(handler);
}

MessageResult dispatchMessage(const Message& message) {
    if (message.window != 0)
        return runProcedure(message).value_or(0);
    if (t_threadMessageHandler)
        t_threadMessageHandler(message);
    return 0;
}

// Returns true when it met WM_QUIT (and put it back).
static bool dispatchAll(MessageQueue& queue, int& count) {
    Message message;
    while (queue.takeNext(message)) {
        if (message.message == WM_QUIT) {
            // takeNext has already cleared the quit request; posting it again with the same code
            // lets an outer loop meet it.
            queue.postQuit(static_cast<int>(message.wParam));
            return true;
        }
        dispatchMessage(message);
        ++count;
    }
    return false;
}

int dispatchPendingMessages() {
    int count = 0;
    dispatchAll(*MessageQueue::current(), count);
    return count;
}

void postQuitMessage(int exitCode) {
    MessageQueue::current()->postQuit(exitCode);
}

int queueDescriptor() {
    return MessageQueue::current()->descriptor();
}

namespace {

thread_local PumpingWait t_pumpingWait;

} // namespace

void setThreadPumpingWait(PumpingWait wait) {
    t_pumpingWait = std::move(wait);
}

int waitPumpingMessages(const std::vector<int>& descriptors, int milliseconds) {
    if (t_pumpingWait)
        return t_pumpingWait(descriptors, milliseconds);
    return waitPumpingMessagesOnQueue(descriptors, milliseconds);
}

int waitPumpingMessagesOnQueue(const std::vector<int>& descriptors, int milliseconds) {
    auto queue = MessageQueue::current();
    const int64_t deadline = deadlineAfter(milliseconds);
    std::vector<pollfd> entries;
    for (int fd : descriptors)
        entries.push_back(pollfd{fd, POLLIN, 0});
    // The queue goes last, so that entries[i] matches descriptors[i] and the index can be returned
    // as it is.
    entries.push_back(pollfd{queue->descriptor(), POLLIN, 0});
    notifyQueueWait(QueueWait::PumpingMessages);
    return pollUntil(deadline, std::span(entries), [&](int ready) -> std::optional<int> {
        if (ready < 0)
            return -2;
        // Descriptors come before the queue: when both are ready, the index is returned and the
        // posted messages stay queued. If several are readable, the lowest index wins.
        for (size_t i = 0; i < descriptors.size(); ++i) {
            // A hung-up descriptor reads its end at once: it counts as readable.
            if (entries[i].revents & (POLLIN | POLLHUP))
                return static_cast<int>(i);
            if (entries[i].revents & (POLLERR | POLLNVAL))
                return -2;
        }
        if (entries.back().revents) {
            int count = 0;
            if (dispatchAll(*queue, count))
                return -2;
        }
        if (remainingMs(deadline) == 0)
            return -1;
        return std::nullopt;
    });
}

} // namespace vsm::platform
