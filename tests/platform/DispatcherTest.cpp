/*
 * Drives a PlainDispatcher from two sides: a worker thread posts or invokes tasks while the test's
 * own thread pumps them through run() or a pumping wait. The worker uses the test's locals by
 * reference, so it is joined before they go away. Where run() does the pumping, the worker also
 * has to bring about the quit, or run() would not return.
 */
#include "platform/dispatch/PlainDispatcher.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/WaitableEvent.h"
#include "platform/window/Window.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vsm::platform;

TEST(Dispatcher, TasksRunInOrderOnTheDispatcherThread) {
    PlainDispatcher dispatcher;
    std::vector<int> order;
    std::atomic<bool> elsewhere{false};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            // i is copied because the task may run after the loop has moved on; the other captures
            // outlive the worker.
            dispatcher.post([&, i] {
                order.push_back(i);
                if (!dispatcher.isDispatcherThread())
                    elsewhere = true;
            });
        }
        // Queued behind the 50 posts, so 50 lands last and order holds 0 to 50, 51 entries.
        EXPECT_EQ(dispatcher.invoke([&] { order.push_back(50); }), InvokeResult::Ran);
        // Posted rather than called here, so it takes its turn behind the earlier tasks; its 7
        // becomes the result of run().
        dispatcher.post([&] { dispatcher.quit(7); });
    });
    EXPECT_EQ(dispatcher.run(), 7);
    worker.join();
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(elsewhere);
}

TEST(Dispatcher, InvokeOnItsOwnThreadRunsAtOnce) {
    PlainDispatcher dispatcher;
    int ran = 0;
    // Nothing pumps here, so an invoke that queued its task and waited would hang.
    EXPECT_EQ(dispatcher.invoke([&] { ++ran; }), InvokeResult::Ran);
    EXPECT_EQ(ran, 1);
}

TEST(Dispatcher, AnInvokersFailureReachesTheInvoker) {
    PlainDispatcher dispatcher;
    std::thread worker([&] {
        EXPECT_THROW(dispatcher.invoke([] { throw std::runtime_error("no"); }), std::runtime_error);
        dispatcher.quit();
    });
    dispatcher.run();
    worker.join();
}

TEST(Dispatcher, CancelledInvokesNeverRun) {
    struct Case {
        const char* name;
        bool cancelAll;
    };
    for (const Case c : {Case{"one ticket", false}, Case{"every invoke", true}}) {
        PlainDispatcher dispatcher;
        InvokeTicket ticket;
        std::atomic<bool> ran{false};
        std::atomic<int> outcome{-1};
        std::thread worker([&] { outcome = int(dispatcher.invoke([&] { ran = true; }, &ticket)); });
        // Nothing is pumped meanwhile: the invoke waits until it is cancelled,
        // whether the cancel comes before or after it was queued.
        EXPECT_TRUE(vsm::test::Eventually([&] {
            if (c.cancelAll)
                dispatcher.cancelPendingInvokes();
            else
                ticket.cancel();
            return outcome != -1;
        })) << c.name;
        worker.join();
        // A cancelled task left in the queue would run in this zero-length pump and set ran, so
        // the pump comes before the check.
        dispatcher.waitPumping({}, 0);
        EXPECT_EQ(outcome, int(InvokeResult::Cancelled)) << c.name;
        EXPECT_FALSE(ran) << c.name;
        if (!c.cancelAll) {
            // Cancelling again still answers true, since the task never ran; after a task that
            // ran, the answer is false.
            EXPECT_TRUE(ticket.cancel()) << c.name;
        }
    }
}

TEST(Dispatcher, ATicketCannotCancelATaskThatRan) {
    PlainDispatcher dispatcher;
    InvokeTicket ticket;
    std::thread worker([&] {
        EXPECT_EQ(dispatcher.invoke([] {}, &ticket), InvokeResult::Ran);
        dispatcher.quit();
    });
    dispatcher.run();
    worker.join();
    EXPECT_FALSE(ticket.cancel());
}

TEST(Dispatcher, APumpingWaitServesInvokesAndWindowMessages) {
    PlainDispatcher dispatcher;
    WaitableEvent done;
    std::vector<std::string> seen;
    const WindowHandle window =
        createWindow("", [&](WindowHandle, uint32_t message, WParam, LParam) -> MessageResult {
            if (message == WM_APP)
                seen.push_back("window message");
            return 0;
        });
    ASSERT_NE(window, 0u);
    std::thread worker([&] {
        postMessage(window, WM_APP, 0, 0);
        // Returns once the task has run on the waiting thread, so done cannot be set before that;
        // the window message was posted earlier and is expected first.
        dispatcher.invoke([&] { seen.push_back("task"); });
        done.set();
    });
    // The plain wait of the window layer: on this thread it serves tasks too.
    EXPECT_EQ(waitPumpingMessages({done.descriptor()}, 10000), 0);
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"window message", "task"}));
    destroyWindow(window);
}
