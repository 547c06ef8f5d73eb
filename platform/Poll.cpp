/*
 * Turns a time-out into one steady-clock deadline and back into the time left, so that repeated
 * polls share one limit.
 */
#include "platform/Poll.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>

namespace vsm::platform {

int64_t deadlineAfter(int timeoutMs) {
    return timeoutMs < 0 ? -1 : steadyMilliseconds() + timeoutMs;
}

int remainingMs(int64_t deadline) {
    if (deadline < 0)
        return -1;
    const int64_t left = deadline - steadyMilliseconds();
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT32_MAX));
}

std::optional<int> pollOnce(std::span<pollfd> entries, int milliseconds) {
    // A failed poll need not write revents, so flags from an earlier round must not linger.
    for (pollfd& entry : entries)
        entry.revents = 0;
    const int ready = ::poll(entries.data(), entries.size(), milliseconds);
    if (ready < 0 && errno == EINTR)
        return std::nullopt;
    return ready;
}

} // namespace vsm::platform
