// The window-message system within one process: windows, queues, sends between
// threads, timers and the queue's descriptor.
#include "platform/window/Window.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Timer.h"
#include "tests/platform/WindowThread.h"
#include "tests/support/Eventually.h"
#include "tests/support/QueueWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vsm::platform;
using vsm::test::quitting;
using vsm::test::WindowThread;

namespace {

bool isReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

void drain() {
    Message message;
    while (peekMessage(message))
        dispatchMessage(message);
}

} // namespace

// The leak checker stops every thread it knows of before it scans, and in a
// forked child it still knows the parent's threads: waiting for them there
// can hang the child's exit for good (seen under load). The child's heap is
// the parent's copy, which the parent's own check covers.
namespace {
const pid_t kTestProcess = ::getpid();
}
extern "C" int __lsan_is_turned_off() {
    return ::getpid() != kTestProcess;
}

TEST(Window, LivesUntilDestroyedAndIsFoundByTitle) {
    const WindowHandle window = createWindow("Window test title", defaultWindowProc);
    ASSERT_NE(window, 0u);
    EXPECT_LE(window, 0x7FFFFFFFu);
    EXPECT_TRUE(isWindow(window));
    EXPECT_EQ(findWindow("Window test title"), window);
    EXPECT_EQ(findWindow("No such title"), 0u);
    EXPECT_EQ(findWindow(""), 0u);

    EXPECT_TRUE(destroyWindow(window));
    EXPECT_FALSE(isWindow(window));
    EXPECT_EQ(findWindow("Window test title"), 0u);
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_FALSE(postMessage(window, WM_APP, 0, 0));
    EXPECT_EQ(sendMessage(window, WM_APP, 0, 0), 0);
    EXPECT_FALSE(isWindow(0));
}

TEST(Window, PostedMessagesArriveInOrderAfterSends) {
    std::vector<uint32_t> seen;
    const WindowHandle window =
        createWindow("", [&](WindowHandle, uint32_t m, WParam wp, LParam) -> MessageResult {
            seen.push_back(m == WM_APP ? static_cast<uint32_t>(wp) : m);
            return 0;
        });
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(postMessage(window, WM_APP, 1, 0));
    EXPECT_TRUE(postMessage(window, WM_APP, 2, 0));
    EXPECT_TRUE(postMessage(window, WM_APP, 3, 0));
    EXPECT_TRUE(seen.empty()) << "a posted message runs only from the loop";
    drain();
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));

    CopyData copy{1, 3, "abc"};
    EXPECT_FALSE(postMessage(window, WM_COPYDATA, 0, reinterpret_cast<LParam>(&copy)));
    destroyWindow(window);
}

TEST(Window, WmCloseDestroysThroughTheDefaultProcedureAndWmDestroyRuns) {
    int destroyed = 0;
    const WindowHandle window =
        createWindow("", [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> MessageResult {
            if (m == WM_DESTROY) {
                ++destroyed;
                EXPECT_TRUE(isWindow(w)) << "the window still exists during WM_DESTROY";
                EXPECT_FALSE(destroyWindow(w)) << "already being destroyed";
            }
            return defaultWindowProc(w, m, wp, lp);
        });
    postMessage(window, WM_CLOSE, 0, 0);
    drain();
    EXPECT_FALSE(isWindow(window));
    EXPECT_EQ(destroyed, 1);
}

TEST(Window, QueueDescriptorIsReadableExactlyWhileWorkWaits) {
    const WindowHandle window = createWindow("", defaultWindowProc);
    const int fd = queueDescriptor();
    drain();
    EXPECT_FALSE(isReadable(fd));
    postMessage(window, WM_APP, 0, 0);
    EXPECT_TRUE(isReadable(fd));
    EXPECT_EQ(dispatchPendingMessages(), 1);
    EXPECT_FALSE(isReadable(fd));

    ASSERT_TRUE(setTimer(window, 7, 20, TimerKind::OneShot));
    EXPECT_FALSE(isReadable(fd));
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 2000), 1) << "a due timer wakes the descriptor";
    EXPECT_EQ(dispatchPendingMessages(), 1);
    EXPECT_FALSE(isReadable(fd));
    destroyWindow(window);
}

// Other threads wake the queue as they add to it, racing the owner emptying
// it: no wake may be lost (the owner would sleep on waiting work) and none may
// outlast the work (a host polling the descriptor would spin).
TEST(Window, QueueDescriptorWakesForWorkFromOtherThreadsAndRestsOnceAllIsDone) {
    std::atomic<int> handled{0};
    const WindowHandle window =
        createWindow("", [&](WindowHandle, uint32_t, WParam, LParam) -> MessageResult {
            ++handled;
            return 1;
        });
    const int fd = queueDescriptor();
    constexpr int kThreads = 3, kPostsEach = 400, kSendsEach = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([window] {
            for (int i = 0; i < kPostsEach; ++i)
                postMessage(window, WM_APP, 0, 0);
        });
        producers.emplace_back([window] {
            for (int i = 0; i < kSendsEach; ++i)
                sendMessage(window, WM_APP, 0, 0);
        });
    }
    constexpr int kTotal = kThreads * (kPostsEach + kSendsEach);
    while (handled.load() < kTotal) {
        pollfd entry{fd, POLLIN, 0};
        // The limit only keeps a lost wake from hanging the run.
        ASSERT_EQ(::poll(&entry, 1, 10000), 1) << "waiting work did not wake the queue";
        dispatchPendingMessages();
    }
    for (auto& producer : producers)
        producer.join();
    EXPECT_EQ(dispatchPendingMessages(), 0);
    EXPECT_FALSE(isReadable(fd));
    destroyWindow(window);
}

// A forked child shares the parent's queue descriptors but not its queue: the
// child ending must neither take the parent's waiting wake nor hang waiting
// for a wake only the parent would give.
TEST(Window, AForkedChildEndingLeavesTheParentsQueueSignalAlone) {
    for (const bool parentDrainsFirst : {false, true}) {
        SCOPED_TRACE(parentDrainsFirst ? "parent drained first" : "work still waiting");
        int handled = 0;
        const WindowHandle window =
            createWindow("", [&](WindowHandle, uint32_t, WParam, LParam) -> MessageResult {
                ++handled;
                return 0;
            });
        const int fd = queueDescriptor();
        postMessage(window, WM_APP, 0, 0);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(go[1]);
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(go[0], &byte, 1);
            std::exit(0);
        }
        if (parentDrainsFirst) {
            EXPECT_EQ(dispatchPendingMessages(), 1);
        }
        ::close(go[1]);
        ::close(go[0]);
        int status = -1;
        const bool ended =
            vsm::test::Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "the child hung on its way out";
        EXPECT_EQ(isReadable(fd), !parentDrainsFirst);
        dispatchPendingMessages();
        EXPECT_EQ(handled, 1);
        EXPECT_FALSE(isReadable(fd));
        destroyWindow(window);
    }
}

TEST(Window, QuitEndsTheLoopAfterEarlierPosts) {
    int handled = 0;
    const WindowHandle window =
        createWindow("", [&](WindowHandle, uint32_t, WParam, LParam) -> MessageResult {
            ++handled;
            return 0;
        });
    postMessage(window, WM_APP, 0, 0);
    postQuitMessage(5);
    postMessage(window, WM_APP, 0, 0);
    Message message;
    int loops = 0;
    while (getMessage(message)) {
        dispatchMessage(message);
        ++loops;
    }
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_EQ(handled, 2);
    destroyWindow(window);
}

TEST(Window, TimersFireOnceOrRepeatedlyUntilKilled) {
    int oneShot = 0;
    int periodic = 0;
    bool marker = false;
    const WindowHandle window =
        createWindow("", [&](WindowHandle, uint32_t m, WParam wp, LParam) -> MessageResult {
            if (m == WM_TIMER && wp == 1)
                ++oneShot;
            else if (m == WM_TIMER && wp == 2)
                ++periodic;
            else if (m == WM_TIMER)
                marker = true;
            return 0;
        });
    ASSERT_TRUE(setTimer(window, 1, 5, TimerKind::OneShot));
    ASSERT_TRUE(setTimer(window, 2, 5, TimerKind::Periodic));
    while (periodic < 4) {
        Message message;
        ASSERT_TRUE(getMessage(message));
        dispatchMessage(message);
    }
    EXPECT_EQ(oneShot, 1);
    EXPECT_TRUE(killTimer(window, 2));
    EXPECT_FALSE(killTimer(window, 2));
    // Timers come in the order they fall due: by the time a one-shot set six
    // periods later has come, the killed timer would have come again.
    ASSERT_TRUE(setTimer(window, 4, 30, TimerKind::OneShot));
    while (!marker) {
        Message message;
        ASSERT_TRUE(getMessage(message));
        dispatchMessage(message);
    }
    EXPECT_EQ(periodic, 4);

    std::thread other([&] { EXPECT_FALSE(setTimer(window, 3, 5)) << "only the owning thread"; });
    other.join();
    destroyWindow(window);
}

TEST(Window, SendRunsTheProcedureOnTheOwningThread) {
    std::atomic<std::thread::id> ranOn;
    WindowThread owner(quitting([&](WindowHandle, uint32_t m, WParam wp, LParam lp) {
        ranOn = std::this_thread::get_id();
        if (m == WM_COPYDATA) {
            const auto* copy = reinterpret_cast<const CopyData*>(lp);
            return static_cast<MessageResult>(copy->size + copy->tag);
        }
        return static_cast<MessageResult>(wp * 3);
    }));
    EXPECT_EQ(sendMessage(owner.window(), WM_APP, 14, 0), 42);
    EXPECT_EQ(ranOn.load(), owner.threadId());
    CopyData copy{100, 5, "hello"};
    EXPECT_EQ(sendMessage(owner.window(), WM_COPYDATA, 0, reinterpret_cast<LParam>(&copy)), 105);
}

TEST(Window, ThreadsSendingToEachOtherDoNotDeadlock) {
    // Each procedure answers WM_APP by sending WM_APP + 1 to the other window.
    std::atomic<WindowHandle> peerOfA{0}, peerOfB{0};
    auto proc = [](std::atomic<WindowHandle>& peer) {
        return quitting([&peer](WindowHandle, uint32_t m, WParam wp, LParam) -> MessageResult {
            if (m == WM_APP)
                return sendMessage(peer.load(), WM_APP + 1, wp, 0) + 1;
            return static_cast<MessageResult>(wp) * 10;
        });
    };
    WindowThread a(proc(peerOfA));
    WindowThread b(proc(peerOfB));
    peerOfA = b.window();
    peerOfB = a.window();
    // The main thread asks both at once, so each owning thread blocks in a send
    // to the other while the other's send waits for it.
    for (int round = 0; round < 200; ++round) {
        auto first =
            std::async(std::launch::async, [&] { return sendMessage(a.window(), WM_APP, 1, 0); });
        auto second =
            std::async(std::launch::async, [&] { return sendMessage(b.window(), WM_APP, 2, 0); });
        ASSERT_EQ(first.get(), 11);
        ASSERT_EQ(second.get(), 21);
    }
}

TEST(Window, SendToAWindowWhoseThreadEndsReturnsZero) {
    vsm::test::QueueWaits queueWaits;
    std::promise<WindowHandle> made;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The owner runs one posted message and ends without looking at its queue
    // again, so the send queued meanwhile is still waiting when the thread ends.
    std::thread owner([&] {
        made.set_value(createWindow("", [&](WindowHandle, uint32_t m, WParam, LParam) {
            if (m == WM_APP) {
                entered.set_value();
                released.wait();
            }
            return MessageResult{9};
        }));
        Message message;
        if (getMessage(message))
            dispatchMessage(message);
    });
    const WindowHandle window = made.get_future().get();
    postMessage(window, WM_APP, 0, 0);
    entered.get_future().wait();
    std::promise<std::thread::id> sender;
    auto pending = std::async(std::launch::async, [&] {
        sender.set_value(std::this_thread::get_id());
        return sendMessage(window, WM_APP + 1, 0, 0);
    });
    ASSERT_TRUE(queueWaits.WaitFor(sender.get_future().get(), QueueWait::ForAnswer));
    release.set_value();
    owner.join();
    EXPECT_EQ(pending.get(), 0) << "the thread's end answers the send it left";
    EXPECT_FALSE(isWindow(window)) << "a thread's windows end with it";
    EXPECT_EQ(sendMessage(window, WM_APP + 1, 0, 0), 0);
}

TEST(Window, ASendSaysWhetherAnybodyAnswered) {
    const WindowHandle own =
        createWindow("", [](WindowHandle, uint32_t, WParam, LParam) -> MessageResult { return 0; });
    EXPECT_EQ(sendMessageAnswered(own, WM_APP, 0, 0), MessageResult{0}) << "an answer of 0 counts";
    destroyWindow(own);
    EXPECT_EQ(sendMessageAnswered(own, WM_APP, 0, 0), std::nullopt);
    EXPECT_EQ(sendMessageAnswered(0, WM_APP, 0, 0), std::nullopt);

    // A send still waiting when its window goes was never answered.
    vsm::test::QueueWaits queueWaits;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    WindowThread owner(
        quitting([&](WindowHandle window, uint32_t m, WParam, LParam) -> MessageResult {
            if (m == WM_APP) {
                entered.set_value();
                released.wait();
                destroyWindow(window);
                postQuitMessage(0);
            }
            return 5;
        }));
    postMessage(owner.window(), WM_APP, 0, 0);
    entered.get_future().wait();
    std::promise<std::thread::id> sender;
    auto pending = std::async(std::launch::async, [&] {
        sender.set_value(std::this_thread::get_id());
        return sendMessageAnswered(owner.window(), WM_APP + 1, 0, 0);
    });
    ASSERT_TRUE(queueWaits.WaitFor(sender.get_future().get(), QueueWait::ForAnswer));
    release.set_value();
    EXPECT_EQ(pending.get(), std::nullopt);
}

TEST(Window, PumpingWaitDispatchesUntilADescriptorIsReadable) {
    std::atomic<int> handled{0};
    const WindowHandle window =
        createWindow("", [&](WindowHandle, uint32_t, WParam, LParam) -> MessageResult {
            ++handled;
            return 0;
        });
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    postMessage(window, WM_APP, 0, 0);
    EXPECT_EQ(waitPumpingMessages({pipeFds[0]}, 30), -1);
    EXPECT_EQ(handled, 1);

    // The descriptor becomes readable only after the wait has run the message
    // posted meanwhile: a descriptor readable first ends the wait at once.
    vsm::test::QueueWaits queueWaits;
    const std::thread::id waiter = std::this_thread::get_id();
    std::thread writer([&] {
        // Posted once the wait has begun, so that it arrives meanwhile.
        ASSERT_TRUE(queueWaits.WaitFor(waiter, QueueWait::PumpingMessages));
        postMessage(window, WM_APP, 0, 0);
        vsm::test::Eventually([&] { return handled >= 2; }, 5000);
        ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    });
    EXPECT_EQ(waitPumpingMessages({pipeFds[0]}, -1), 0);
    writer.join();
    EXPECT_EQ(handled, 2);

    // A descriptor whose other end has closed ends the wait too.
    char byte = 0;
    ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
    ::close(pipeFds[1]);
    EXPECT_EQ(waitPumpingMessages({pipeFds[0]}, 2000), 0);
    ::close(pipeFds[0]);
    destroyWindow(window);
}
