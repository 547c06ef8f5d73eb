#include "platform/window/MessageLoop.h"

#include "platform/Clock.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowTable.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace vsm::platform {

bool getMessage(Message& message) {
    auto queue = MessageQueue::current();
    while (!queue->takeNext(message))
        queue->waitForWork(-1);
    return message.message != WM_QUIT;
}

bool peekMessage(Message& message) {
    return MessageQueue::current()->takeNext(message);
}

MessageResult dispatchMessage(const Message& message) {
    if (message.window == 0)
        return 0;
    return runProcedure(message).value_or(0);
}

// Returns true when it met WM_QUIT (and put it back).
static bool dispatchAll(MessageQueue& queue, int& count) {
    Message message;
    while (queue.takeNext(message)) {
        if (message.message == WM_QUIT) {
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

int waitPumpingMessages(const std::vector<int>& descriptors, int milliseconds) {
    auto queue = MessageQueue::current();
    const int64_t deadline = milliseconds < 0 ? -1 : steadyMilliseconds() + milliseconds;
    std::vector<pollfd> entries;
    for (int fd : descriptors)
        entries.push_back(pollfd{fd, POLLIN, 0});
    entries.push_back(pollfd{queue->descriptor(), POLLIN, 0});
    for (;;) {
        int timeout = -1;
        if (deadline >= 0)
            timeout = static_cast<int>(std::max<int64_t>(deadline - steadyMilliseconds(), 0));
        for (auto& entry : entries)
            entry.revents = 0;
        const int ready = ::poll(entries.data(), entries.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -2;
        }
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
        if (deadline >= 0 && steadyMilliseconds() >= deadline)
            return -1;
    }
}

} // namespace vsm::platform
