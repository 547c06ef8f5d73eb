/*
 * Checks a retry loop around waiting. Each round calls a wait step with the time left, then hands
 * its number to a second step; an empty result from either asks for another round, and the first
 * value from the second ends the loop. The descriptor form takes poll entries in place of the wait
 * step.
 */
#include "platform/Poll.h"
#include "platform/Clock.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace vsm::platform;

TEST(PollUntil, RoundsGetTheTimeLeftAndStopAtTheFirstAnswer) {
    // An interrupted round and a spurious wake both ask for another round; the
    // deadline is never extended by them.
    const int64_t deadline = deadlineAfter(60000);
    int rounds = 0;
    const int answer = pollUntil(
        deadline,
        [&](int left) -> std::optional<int> {
            EXPECT_GT(left, 0);
            EXPECT_LE(left, 60000);
            ++rounds;
            if (rounds == 1)
                return std::nullopt; // interrupted
            return rounds;
        },
        [](int round) -> std::optional<int> {
            if (round < 3)
                return std::nullopt; // woken for nothing
            // Round 1 stops at the wait step, round 2 gives 2 and is refused, round 3 gives 3 and
            // so 30.
            return round * 10;
        });
    EXPECT_EQ(answer, 30);
    EXPECT_EQ(rounds, 3);
}

TEST(PollUntil, WithoutADeadlineEveryRoundWaitsForEverAndAPastOneGivesZero) {
    EXPECT_EQ(remainingMs(-1), -1);
    // Clamped to 0, because a negative time left would mean waiting for ever.
    EXPECT_EQ(remainingMs(steadyMilliseconds() - 5), 0);
    EXPECT_EQ(deadlineAfter(-1), -1);
}

TEST(PollUntil, OverADescriptorAnswersReadyOrTimedOut) {
    UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(event.valid());
    pollfd entry{event.get(), POLLIN, 0};
    const auto outcome = [&](int ready) -> std::optional<int> { return ready; };

    // Nothing to read: the round with no time left answers 0.
    EXPECT_EQ(pollUntil(deadlineAfter(0), std::span(&entry, 1), outcome), 0);

    const uint64_t one = 1;
    ASSERT_EQ(::write(event.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    // No deadline here, so the write must come first or this would hang.
    EXPECT_EQ(pollUntil(deadlineAfter(-1), std::span(&entry, 1), outcome), 1);
    EXPECT_TRUE(entry.revents & POLLIN);
}
