// Synchronisation events with their time-outs and the message-pumping wait, and
// worker threads.
#include "foundation/SyncEvent.h"
#include "foundation/WorkerThread.h"
#include "platform/dispatch/PlainDispatcher.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Timer.h"
#include "platform/window/Window.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTestLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace wnd = vsm::platform;
using vsm::test::Eventually;

namespace {

// A window of the calling thread whose periodic timer counts the messages that
// reach it during a wait.
class TickingWindow {
public:
    TickingWindow() {
        m_window = wnd::createWindow(
            "",
            [this](wnd::WindowHandle, uint32_t m, wnd::WParam, wnd::LParam) -> wnd::MessageResult {
                if (m == wnd::WM_TIMER)
                    ++ticks;
                return 0;
            });
        wnd::setTimer(m_window, 1, 5);
    }
    ~TickingWindow() { wnd::destroyWindow(m_window); }
    wnd::WindowHandle window() const { return m_window; }
    std::atomic<int> ticks{0};

private:
    wnd::WindowHandle m_window = 0;
};

// Signals the event from another thread once the ticking window has counted
// the ticks: its timer runs only while the waiting thread pumps, so the signal
// comes during the wait and after that many periods of it.
std::thread signalAfterTicks(CSyncEvent& event, int32_t result, const TickingWindow& ticking,
                             int ticks) {
    return std::thread([&event, &ticking, result, ticks] {
        EXPECT_TRUE(Eventually([&] { return ticking.ticks >= ticks; }));
        event.Signal(result);
    });
}

} // namespace

TEST(SyncEvent, ASignalBeforeTheWaitIsKeptForIt) {
    CSyncEvent event(CSyncEvent::SINGLE, "Early");
    event.Signal(7);
    const auto start = Clock::now();
    EXPECT_EQ(event.Wait(1000), 7);
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_FALSE(event.IsWaiting());
}

TEST(SyncEvent, AWaitWithoutSignalTimesOutAndUnregisters) {
    CSyncEvent event(CSyncEvent::SINGLE, "Late");
    const auto start = Clock::now();
    EXPECT_EQ(event.Wait(100), CSyncEvent::WAIT_TIMEOUT);
    EXPECT_GE(Clock::now() - start, 95ms);
    EXPECT_FALSE(event.IsWaiting());
}

TEST(SyncEvent, WaitForSignalWithoutRegisteredWaiterReturnsTheStoredResult) {
    CSyncEvent event(CSyncEvent::MULTI, "Unregistered");
    event.Signal(12);
    event.Reset();
    const auto start = Clock::now();
    EXPECT_EQ(event.WaitForSignal(5000), 12);
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST(SyncEvent, AnotherThreadsSignalEndsTheWaitWithItsResult) {
    CSyncEvent event(CSyncEvent::SINGLE, "Cross");
    std::thread signaller([&] {
        EXPECT_TRUE(Eventually([&] { return event.IsWaiting(); }));
        event.Signal(-5);
    });
    EXPECT_EQ(event.Wait(-1), -5);
    signaller.join();
}

TEST(SyncEvent, TwoWaitersAreReleasedOneSignalEach) {
    CSyncEvent event(CSyncEvent::MULTI, "Both");
    std::atomic<int> released{0};
    int32_t results[2] = {};
    std::thread waiters[2];
    for (int i = 0; i < 2; ++i)
        waiters[i] = std::thread([&, i] {
            results[i] = event.Wait(5000);
            ++released;
        });
    ASSERT_TRUE(Eventually([&] { return event.GetWaitCount() == 2; }));
    // The signal is an auto-reset event: each signal lets one waiter go.
    event.Signal(8);
    ASSERT_TRUE(Eventually([&] { return released == 1; }));
    EXPECT_EQ(event.GetWaitCount(), 1);
    event.Signal(8);
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(results[0], 8);
    EXPECT_EQ(results[1], 8);
    EXPECT_EQ(event.GetWaitCount(), 0);
    EXPECT_FALSE(event.IsWaiting());
}

TEST(SyncEvent, DescribeWritesTypeNameIdAndWaitCount) {
    struct Case {
        int32_t type;
        const char* name;
        const char* typeText;
    };
    for (const Case& c :
         {Case{CSyncEvent::SINGLE, "Logon", "Single"}, Case{CSyncEvent::MULTI, "Post", "Multi"}}) {
        ScopedTestLog log;
        CSyncEvent event(c.type, c.name);
        event.Describe();
        const std::string expected = std::string("Type=\"") + c.typeText + "\" Name=\"" + c.name +
                                     "\" ID=\"" + std::to_string(event.GetId()) + "\" WaitCount=0";
        // The whole message of the last entry, right after its header.
        const std::string text = log.Text();
        ASSERT_GE(text.size(), expected.size() + 2) << text;
        EXPECT_EQ(text.substr(text.size() - expected.size() - 2), ", " + expected);
    }
}

TEST(SyncEvent, ResetClearsAPendingSignal) {
    CSyncEvent event(CSyncEvent::SINGLE, "Reset");
    event.Signal(3);
    event.Reset();
    EXPECT_EQ(event.Wait(30), CSyncEvent::WAIT_TIMEOUT);
}

TEST(SyncEvent, IdsGrowByOnePerEvent) {
    CSyncEvent first(CSyncEvent::SINGLE, "a");
    CSyncEvent second(CSyncEvent::SINGLE, "b");
    EXPECT_EQ(second.GetId(), first.GetId() + 1);
}

TEST(SyncEventPumping, TimesOutWhileMessagesKeepFlowing) {
    TickingWindow ticking;
    CSyncEvent event(CSyncEvent::SINGLE, "Pumping");
    const auto start = Clock::now();
    EXPECT_EQ(event.PumpUntilSignalled(80), CSyncEvent::PUMP_TIMEOUT);
    EXPECT_GE(Clock::now() - start, 75ms);
    EXPECT_GE(ticking.ticks, 3) << "the thread's timer ran during the wait";
}

TEST(SyncEventPumping, ASignalledWaitLeavesNoTimeOutBehind) {
    CSyncEvent event(CSyncEvent::SINGLE, "NoLeftover");
    event.Signal(1);
    EXPECT_EQ(event.PumpUntilSignalled(20), CSyncEvent::PUMP_SIGNALLED);
    // A second wait must still wait for its signal past the first wait's
    // time-out: twelve ticks of 5 ms are well beyond its 20 ms.
    TickingWindow ticking;
    std::thread signaller = signalAfterTicks(event, 2, ticking, 12);
    EXPECT_EQ(event.PumpUntilSignalled(2000), CSyncEvent::PUMP_SIGNALLED);
    signaller.join();
}

TEST(SyncEventPumping, WithoutTimeLimitOnlyTheSignalEndsTheWait) {
    TickingWindow ticking;
    CSyncEvent event(CSyncEvent::SINGLE, "Endless");
    event.OnTimeout();
    // Signalled only once the wait has run the thread's timer a few times: a
    // signal that came first would end the wait before any message ran.
    std::thread signaller([&] {
        EXPECT_TRUE(Eventually([&] { return ticking.ticks >= 3; }));
        event.Signal(4);
    });
    EXPECT_EQ(event.PumpUntilSignalled(-1), CSyncEvent::PUMP_SIGNALLED);
    signaller.join();
    EXPECT_GE(ticking.ticks, 3);
}

TEST(SyncEventPumping, SendsToTheWaitingThreadsWindowsAreServed) {
    TickingWindow ticking;
    CSyncEvent event(CSyncEvent::SINGLE, "Served");
    const wnd::WindowHandle window = ticking.window();
    std::thread sender([&] {
        // The send completes only if the waiting thread runs its window procedure.
        wnd::sendMessage(window, wnd::WM_APP, 0, 0);
        event.Signal(9);
    });
    EXPECT_EQ(event.PumpUntilSignalled(5000), CSyncEvent::PUMP_SIGNALLED);
    sender.join();
}

#ifdef VSM_CONTROL_BUILD
TEST(SyncEventPumping, WaitPumpingMessagesMapsItsOutcomes) {
    TickingWindow ticking;
    CSyncEvent event(CSyncEvent::SINGLE, "Control");
    EXPECT_EQ(event.WaitPumpingMessages(40), CSyncEvent::WAIT_TIMEOUT);
    EXPECT_FALSE(event.IsWaiting());
    std::thread signaller = signalAfterTicks(event, 77, ticking, ticking.ticks + 3);
    EXPECT_EQ(event.WaitPumpingMessages(5000), 77);
    signaller.join();
    EXPECT_GT(ticking.ticks, 0);
}

TEST(SyncEventPumping, TheWaitRunsTheThreadsDispatcherTasks) {
    // A worker hands the signal to the waiting thread itself: only a wait that
    // serves the dispatcher's tasks ever sees it.
    vsm::platform::PlainDispatcher dispatcher;
    CSyncEvent event(CSyncEvent::SINGLE, "Control");
    std::thread worker([&] {
        EXPECT_EQ(dispatcher.invoke([&] {
            EXPECT_TRUE(dispatcher.isDispatcherThread());
            event.Signal(5);
        }),
                  vsm::platform::InvokeResult::Ran);
    });
    EXPECT_EQ(event.WaitPumpingMessages(10000), 5);
    worker.join();
}
#endif

TEST(WorkerThread, RunsTheFunctionWithItsParameter) {
    std::atomic<int> value{0};
    auto worker = BeginWorkerThread(
        [](void* parameter) -> uint32_t {
            static_cast<std::atomic<int>*>(parameter)->store(42);
            return 17;
        },
        &value);
    ASSERT_NE(worker, nullptr);
    worker->Join();
    EXPECT_EQ(value.load(), 42);
    EXPECT_EQ(worker->GetExitCode(), 17u);
    EXPECT_FALSE(worker->IsRunning());
    EXPECT_NE(worker->GetThreadId(), 0u);
    EXPECT_EQ(BeginWorkerThread(nullptr, nullptr), nullptr);
}

TEST(WorkerThread, AWorkerMayDestroyItsOwnObject) {
    struct Job {
        std::unique_ptr<CWorkerThread> self;
        std::promise<void> started;
        std::promise<void> released;
    } job;
    job.self = BeginWorkerThread(
        [](void* parameter) -> uint32_t {
            auto* job = static_cast<Job*>(parameter);
            job->started.get_future().wait();
            job->self.reset();
            job->released.set_value();
            return 5;
        },
        &job);
    ASSERT_NE(job.self, nullptr);
    auto released = job.released.get_future();
    job.started.set_value();
    EXPECT_EQ(released.wait_for(5s), std::future_status::ready);
}
