#pragma once

#include <cstdint>
#include <optional>
#include <poll.h>
#include <span>
#include <utility>

namespace vsm::platform {

// A deadline on the steady clock timeoutMs from now (-1: none), and the
// milliseconds left until it (0 once passed, -1 for none): one limit for a
// wait made of several waits.
int64_t deadlineAfter(int timeoutMs);
int remainingMs(int64_t deadline);

// One round of poll(2) over entries (their revents cleared first) for up to
// milliseconds; nullopt when a signal interrupted it before anything was ready.
std::optional<int> pollOnce(std::span<pollfd> entries, int milliseconds);

// Waits in rounds until an answer comes. Each round calls wait(ms) with the
// milliseconds left before deadline (-1: none, 0 once it has passed); a round
// that answers nullopt was interrupted and runs again with the time recomputed.
// Otherwise answer(result) ends the wait with its value, or with nullopt asks
// for another round (a wake another waiter used up, a message dispatched).
// Every answer must come by the round that had 0 milliseconds left.
template <typename Wait, typename Answer>
auto pollUntil(int64_t deadline, Wait&& wait, Answer&& answer) {
    for (;;) {
        const auto woken = wait(remainingMs(deadline));
        if (!woken)
            continue;
        if (auto answered = answer(*woken))
            return *answered;
    }
}

// pollUntil over poll(2): answer gets poll's result (> 0 ready, 0 none ready
// by the deadline, -1 failed with errno set) with entries' revents filled in.
template <typename Answer>
auto pollUntil(int64_t deadline, std::span<pollfd> entries, Answer&& answer) {
    return pollUntil(
        deadline, [entries](int milliseconds) { return pollOnce(entries, milliseconds); },
        std::forward<Answer>(answer));
}

} // namespace vsm::platform
