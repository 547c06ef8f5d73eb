// SIGTERM, SIGINT, SIGUSR1 and SIGUSR2 as a readable descriptor, and, when no
// descriptor can be made, left to end the process as they would without it.
#include "shell/TerminationSignals.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using vsm::shell::TerminationSignals;

// What the child reports when it did not end by the signal.
constexpr int kDescriptorMade = 2;
constexpr int kSignalIgnored = 3;

} // namespace

// A process with no descriptor left to give.
VSM_TEST_CHILD(signalsWithoutDescriptors) {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0)
        return 1;
    TerminationSignals termination;
    if (termination.descriptor() >= 0 || termination.failure().empty())
        return kDescriptorMade;
    std::raise(SIGTERM);
    return kSignalIgnored;
}

// The program's end, its status chosen, with the signal named still waiting:
// ends with that status.
VSM_TEST_CHILD(endWithASignalWaiting) {
    {
        TerminationSignals termination;
        if (termination.descriptor() < 0)
            return 1;
        std::raise(std::stoi(args.at(0)));
    }
    return 7;
}

// Past the status's choice the program only exits: a signal that arrives
// after the object went (while the exit tears down) is dropped too.
VSM_TEST_CHILD(endWithASignalAfterTheObject) {
    {
        TerminationSignals termination;
        if (termination.descriptor() < 0)
            return 1;
        termination.HoldPastExit();
    }
    std::raise(std::stoi(args.at(0)));
    return 7;
}

// Started with SIGINT ignored (as a script's background command is), a
// SIGINT that waits while nothing reads the descriptor reaches a wait that
// lets it end the process.
VSM_TEST_CHILD(interruptIgnoredByTheStarter) {
    std::signal(SIGINT, SIG_IGN);
    TerminationSignals termination;
    if (termination.descriptor() < 0)
        return 1;
    std::raise(SIGINT);
    { const vsm::shell::TerminationEndsProcess wait; }
    return kSignalIgnored;
}

namespace {

TEST(TerminationSignals, ASignalBecomesReadable) {
    TerminationSignals termination;
    ASSERT_GE(termination.descriptor(), 0);
    EXPECT_TRUE(termination.failure().empty());
    EXPECT_TRUE(termination.take().empty());
    std::raise(SIGTERM);
    EXPECT_EQ(termination.take(), std::vector<int>{SIGTERM});
    EXPECT_TRUE(termination.take().empty());
}

// Signals that arrive together are all taken, none lost: without windows
// SIGUSR1 and SIGUSR2 press the delivery's Pause and Cancel, and an ending
// signal among them comes last, so that the program ends rather than staying
// paused.
TEST(TerminationSignals, SignalsArrivingTogetherAreEachTakenWithTheEndingOnesLast) {
    struct Case {
        std::vector<int> raised;
        std::vector<int> taken;
    };
    const Case cases[] = {
        {{SIGUSR1}, {SIGUSR1}},
        {{SIGUSR2}, {SIGUSR2}},
        {{SIGINT, SIGUSR1}, {SIGUSR1, SIGINT}},
        {{SIGUSR1, SIGINT}, {SIGUSR1, SIGINT}},
        {{SIGTERM, SIGUSR2}, {SIGUSR2, SIGTERM}},
        {{SIGINT, SIGTERM}, {SIGINT, SIGTERM}},
        {{SIGTERM, SIGUSR1, SIGINT, SIGUSR2}, {SIGUSR1, SIGUSR2, SIGINT, SIGTERM}},
        // A hang-up ends the program as SIGTERM does.
        {{SIGHUP}, {SIGHUP}},
        {{SIGHUP, SIGUSR1}, {SIGUSR1, SIGHUP}},
    };
    TerminationSignals termination;
    ASSERT_GE(termination.descriptor(), 0);
    for (const Case& c : cases) {
        for (const int number : c.raised)
            std::raise(number);
        EXPECT_EQ(termination.take(), c.taken) << ::testing::PrintToString(c.raised);
        EXPECT_TRUE(termination.take().empty());
    }
}

// A signal that comes once the program has chosen its status (a pause as a
// delivery ends, a Ctrl+C as a failed start ends) finds nothing left to act
// on: the program ends with its status, not killed by the signal after it
// reported that status.
TEST(TerminationSignals, ASignalLeftWaitingAtTheEndLeavesTheStatus) {
    for (const char* when : {"endWithASignalWaiting", "endWithASignalAfterTheObject"}) {
        for (const int number : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP}) {
            auto child = vsm::test::ChildProcess::start(when, {std::to_string(number)});
            ASSERT_TRUE(child.waitFor(10000));
            EXPECT_EQ(child.wait(), 7) << when << ": " << strsignal(number);
        }
    }
}

// The rest of the run takes SIGINT from the descriptor whatever the starter
// set; the wait for a running copy must not drop it.
TEST(TerminationSignals, AWaitEndedBySignalsEndsOnOneTheStarterIgnored) {
    auto child = vsm::test::ChildProcess::start("interruptIgnoredByTheStarter");
    ASSERT_TRUE(child.waitFor(10000));
    EXPECT_EQ(child.wait(), 128 + SIGINT);
}

TEST(TerminationSignals, WithoutADescriptorTheSignalStillEndsTheProcess) {
    auto child = vsm::test::ChildProcess::start("signalsWithoutDescriptors");
    ASSERT_TRUE(child.waitFor(10000));
    EXPECT_EQ(child.wait(), 128 + SIGTERM);
}

} // namespace
