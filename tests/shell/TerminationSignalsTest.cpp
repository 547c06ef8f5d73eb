// SIGTERM, SIGINT, SIGUSR1 and SIGUSR2 as a readable descriptor, and, when no
// descriptor can be made, left to end the process as they would without it.
#include "shell/TerminationSignals.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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

namespace {

TEST(TerminationSignals, ASignalBecomesReadable) {
    TerminationSignals termination;
    ASSERT_GE(termination.descriptor(), 0);
    EXPECT_TRUE(termination.failure().empty());
    EXPECT_EQ(termination.take(), 0);
    std::raise(SIGINT);
    std::raise(SIGTERM);
    EXPECT_EQ(termination.take(), SIGTERM);
    EXPECT_EQ(termination.take(), 0);
}

// Without windows these press the delivery's Pause and Cancel buttons; left
// to their default they would end the program.
TEST(TerminationSignals, TheDeliveryButtonSignalsBecomeReadableToo) {
    TerminationSignals termination;
    ASSERT_GE(termination.descriptor(), 0);
    for (const int number : {SIGUSR1, SIGUSR2}) {
        std::raise(number);
        EXPECT_EQ(termination.take(), number);
    }
}

TEST(TerminationSignals, WithoutADescriptorTheSignalStillEndsTheProcess) {
    auto child = vsm::test::ChildProcess::start("signalsWithoutDescriptors");
    ASSERT_TRUE(child.waitFor(10000));
    EXPECT_EQ(child.wait(), 128 + SIGTERM);
}

} // namespace
