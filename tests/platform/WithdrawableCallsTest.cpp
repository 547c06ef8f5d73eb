#include "platform/WithdrawableCalls.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using vsm::platform::WithdrawableCalls;

namespace {

// What the threads of a test did, in the order they did it.
class Events {
public:
    void add(std::string event) {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> all() {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

bool Refused(WithdrawableCalls& calls) {
    const WithdrawableCalls::Call probe(calls);
    return !probe;
}

// A call on another thread that lasts until a withdrawal has begun (new calls
// are refused), then ends. A withdrawal that does not wait for it returns
// before the call can see it began.
std::thread CallUntilWithdrawing(WithdrawableCalls& calls, Events& events) {
    std::promise<void> entered;
    std::future<void> enteredFuture = entered.get_future();
    std::thread thread([&calls, &events, entered = std::move(entered)]() mutable {
        const WithdrawableCalls::Call call(calls);
        entered.set_value();
        EXPECT_TRUE(call);
        EXPECT_TRUE(vsm::test::Eventually([&] { return Refused(calls); }));
        events.add("the other thread's call ends");
    });
    enteredFuture.wait();
    return thread;
}

// Withdraws while another thread's call runs: true when the withdrawal
// returned only once that call had ended.
bool WithdrawalWaitedForAnotherThreadsCall(WithdrawableCalls& calls) {
    Events events;
    std::thread other = CallUntilWithdrawing(calls, events);
    calls.withdraw();
    events.add("withdrawn");
    other.join();
    return events.all() == std::vector<std::string>{"the other thread's call ends", "withdrawn"};
}

// The withdrawing thread's own calls at the time it withdraws.
struct OwnCalls {
    const char* name;
    int intoTheWithdrawn;
    bool intoAnother;
};

void PrintTo(const OwnCalls& own, std::ostream* out) {
    *out << own.name;
}

class WithdrawalWaitsForOtherThreads : public ::testing::TestWithParam<OwnCalls> {};

// Whatever the withdrawing thread is inside of, it waits for the other
// thread's call, and for nothing of its own.
TEST_P(WithdrawalWaitsForOtherThreads, UntilTheirCallsEnd) {
    const OwnCalls& own = GetParam();
    WithdrawableCalls calls;
    WithdrawableCalls another;
    calls.open();
    another.open();
    std::optional<WithdrawableCalls::Call> intoAnother;
    if (own.intoAnother)
        intoAnother.emplace(another);
    std::optional<WithdrawableCalls::Call> intoTheWithdrawn[2];
    for (int i = 0; i < own.intoTheWithdrawn; ++i) {
        intoTheWithdrawn[i].emplace(calls);
        ASSERT_TRUE(*intoTheWithdrawn[i]);
    }

    EXPECT_TRUE(WithdrawalWaitedForAnotherThreadsCall(calls));
    EXPECT_TRUE(Refused(calls));
    // The other calls' owner is not withdrawn with it.
    EXPECT_FALSE(Refused(another));
}

INSTANTIATE_TEST_SUITE_P(WithdrawableCalls, WithdrawalWaitsForOtherThreads,
                         ::testing::Values(OwnCalls{"FromOutsideAnyCall", 0, false},
                                           OwnCalls{"FromInsideItsOwnCall", 1, false},
                                           OwnCalls{"FromInsideNestedCalls", 2, false},
                                           // Calls into another owner are not this one's to skip.
                                           OwnCalls{"FromInsideACallIntoAnother", 0, true}),
                         [](const ::testing::TestParamInfo<OwnCalls>& info) {
                             return info.param.name;
                         });

TEST(WithdrawableCalls, CallsAreAdmittedOnlyWhileOpen) {
    WithdrawableCalls calls;
    EXPECT_TRUE(Refused(calls));
    calls.open();
    EXPECT_FALSE(Refused(calls));
    calls.withdraw();
    EXPECT_TRUE(Refused(calls));
    bool refusedElsewhere = false;
    std::thread([&] { refusedElsewhere = Refused(calls); }).join();
    EXPECT_TRUE(refusedElsewhere);
    // Withdrawn twice, the second returns at once.
    calls.withdraw();
    calls.open();
    EXPECT_FALSE(Refused(calls));
    calls.withdraw();
}

// A call held in an optional may end before one made after it: the thread then
// has one call left, and its withdrawal must count just that one.
TEST(WithdrawableCalls, AThreadsCallsMayEndOutOfOrder) {
    WithdrawableCalls calls;
    calls.open();
    std::optional<WithdrawableCalls::Call> earlier;
    earlier.emplace(calls);
    {
        const WithdrawableCalls::Call later(calls);
        earlier.reset();
        EXPECT_TRUE(WithdrawalWaitedForAnotherThreadsCall(calls));
    }
    // Nothing of this thread's is left to skip.
    calls.open();
    EXPECT_TRUE(WithdrawalWaitedForAnotherThreadsCall(calls));
}

} // namespace
