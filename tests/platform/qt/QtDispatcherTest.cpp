/*
 * Checks that a dispatcher's tasks, window messages and Qt's events share one thread, both under
 * Qt's own loop and under a pumping wait. A worker thread posts tasks and messages, and the main
 * thread runs them. In each test the application is made before the dispatcher, on the thread that
 * later runs the loop or the wait.
 */
#include "platform/qt/QtDispatcher.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/WaitableEvent.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vsm::platform;

namespace {

// One application per test: Qt allows one at a time.
struct Application {
    // QCoreApplication keeps a reference to `argc` and needs `argv` for its whole life, so these
    // members come before `app`, which is then built last and destroyed first.
    int argc = 1;
    char name[16] = "qt-dispatcher";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

} // namespace

TEST(QtDispatcher, TheQtLoopRunsTasksAndWindowMessagesInOrder) {
    Application application;
    QtDispatcher dispatcher;
    std::vector<std::string> seen;
    const WindowHandle window =
        createWindow("", [&](WindowHandle, uint32_t message, WParam wParam, LParam) {
            if (message == WM_APP)
                seen.push_back("message " + std::to_string(wParam));
            return MessageResult(0);
        });
    ASSERT_NE(window, 0u);
    std::thread worker([&] {
        dispatcher.post([&] { seen.push_back("task 1"); });
        postMessage(window, WM_APP, 2, 0);
        // Blocks the worker until the main thread has run task 3, so message 4 is posted after it.
        // Tasks and window procedure touch `seen` on the main thread only, so it needs no lock.
        EXPECT_EQ(dispatcher.invoke([&] { seen.push_back("task 3"); }), InvokeResult::Ran);
        postMessage(window, WM_APP, 4, 0);
        dispatcher.post([] { QCoreApplication::exit(5); });
    });
    EXPECT_EQ(QCoreApplication::exec(), 5);
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"task 1", "message 2", "task 3", "message 4"}));
    destroyWindow(window);
}

TEST(QtDispatcher, APumpingWaitKeepsQtEventsAndInvokesFlowing) {
    Application application;
    QtDispatcher dispatcher;
    std::atomic<bool> timerFired{false};
    WaitableEvent fired;
    QTimer::singleShot(10, [&] {
        timerFired = true;
        fired.set();
    });
    WaitableEvent done;
    std::thread worker([&] {
        // The timer fires only if the wait below keeps Qt's events flowing.
        EXPECT_TRUE(fired.wait(10000));
        EXPECT_EQ(dispatcher.invoke([&] { EXPECT_TRUE(timerFired); }), InvokeResult::Ran);
        done.set();
    });
    // The wait every pumping wait on this thread goes through.
    EXPECT_EQ(waitPumpingMessages({done.descriptor()}, 10000), 0);
    worker.join();
    EXPECT_TRUE(timerFired);
    // With nothing to wait for, the 20 ms run out and the result is -1, where the set event above
    // gave 0.
    EXPECT_EQ(waitPumpingMessages({}, 20), -1);
}
