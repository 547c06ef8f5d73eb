// The window-message system between two real processes: the test program runs a
// second copy of itself that owns a window, and the two exchange messages.
#include "platform/Clock.h"
#include "platform/UserFolders.h"
#include "platform/window/LinkFrame.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/ProcessLink.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTable.h"
#include "tests/platform/WindowThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vsm::platform;
using vsm::test::ChildProcess;
using vsm::test::quitting;
using vsm::test::WindowThread;

namespace {

constexpr uint32_t WM_TEST_TWICE = WM_APP + 1;    // returns wParam * 2
constexpr uint32_t WM_TEST_CALLBACK = WM_APP + 2; // sends WM_TEST_TWICE to window wParam
constexpr uint32_t WM_TEST_DIE = WM_APP + 3;      // the process ends inside the send
constexpr uint32_t WM_TEST_FLOOD = WM_APP + 4;    // sends lParam times to window wParam
constexpr uint32_t WM_TEST_POSTED = WM_APP + 5;   // counted by countingProc

// A child under a sanitizer on a loaded machine may take long to start.
WindowHandle waitForWindow(const std::string& title) {
    WindowHandle window = 0;
    vsm::test::Eventually([&] { return (window = findWindow(title)) != 0; }, 30000);
    return window;
}

// The procedure of the peer process (and of the parent's own window in the
// flood test).
MessageResult peerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_TEST_TWICE:
        return static_cast<MessageResult>(wParam * 2);
    case WM_TEST_CALLBACK:
        return sendMessage(static_cast<WindowHandle>(wParam), WM_TEST_TWICE, 50, 0) + 1;
    case WM_TEST_DIE:
        ::_exit(3);
    case WM_TEST_FLOOD: {
        MessageResult sum = 0;
        for (LParam i = 0; i < lParam; ++i)
            sum += sendMessage(static_cast<WindowHandle>(wParam), WM_TEST_TWICE, 1, 0);
        return sum;
    }
    case WM_COPYDATA: {
        // Answers a checksum of the bytes, so the sender can tell they arrived
        // whole, and the runs they came in; keeps a tail it is offered.
        auto* copy = reinterpret_cast<CopyData*>(lParam);
        uint64_t sum = copy->tag;
        for (const auto& [run, size] :
             {std::pair{copy->data, copy->size}, {copy->tail, copy->tailSize}})
            for (uint32_t i = 0; i < size; ++i)
                sum = sum * 31 + static_cast<const uint8_t*>(run)[i];
        if (copy->tailBlock) {
            std::free(copy->tailBlock);
            copy->tailBlock = nullptr;
        }
        const MessageResult runs = copy->tailSize > 0 ? 2 : 1;
        return static_cast<MessageResult>((sum & 0x7FFFFFF) ^ (copy->size + copy->tailSize)) * 4 +
               runs;
    }
    case WM_CLOSE:
        postQuitMessage(0);
        return 0;
    default:
        return defaultWindowProc(window, message, wParam, lParam);
    }
}

MessageResult checksum(uintptr_t tag, const std::vector<uint8_t>& bytes) {
    CopyData copy{tag, static_cast<uint32_t>(bytes.size()), bytes.data()};
    return peerProc(0, WM_COPYDATA, 0, reinterpret_cast<LParam>(&copy));
}

std::string socketOf(WindowHandle window) {
    std::ifstream entry(runtimeFolder() + "/windows/" + std::to_string(window));
    std::string line;
    for (int i = 0; i < 4 && std::getline(entry, line); ++i) {
    }
    return line;
}

int connectRaw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openDescriptors() {
    int count = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir("/proc/self/fd"), ::closedir);
    while (listing && ::readdir(listing.get()))
        ++count;
    return count;
}

// Sends WM_TEST_TWICE on a raw connection and reads the answer, running this
// thread's loop meanwhile (the window may be this thread's); nothing when no
// whole answer came.
std::optional<LinkReply> askRaw(int fd, WindowHandle window, uint64_t value) {
    const LinkRequest request{kLinkRequestMagic, kLinkSend, window, WM_TEST_TWICE, value, 0, 0, 0};
    LinkReply reply{};
    if (::send(fd, &request, sizeof request, MSG_NOSIGNAL) != sizeof request ||
        waitPumpingMessages({fd}, 10000) != 0 ||
        ::recv(fd, &reply, sizeof reply, MSG_WAITALL) != sizeof reply)
        return std::nullopt;
    return reply;
}

// Runs a message loop with one window of the given title until WM_CLOSE.
int runPeer(const std::string& title) {
    if (createWindow(title, peerProc) == 0)
        return 10;
    Message message;
    while (getMessage(message))
        dispatchMessage(message);
    return 0;
}

} // namespace

VSM_TEST_CHILD(windowPeer) {
    return runPeer(args.at(0));
}

// Sends a stream of messages to the parent's window while the parent sends to
// this process's window.
VSM_TEST_CHILD(windowFlooder) {
    const WindowHandle parent = static_cast<WindowHandle>(std::stoul(args.at(0)));
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int i = 0; i < 300; ++i) {
            if (sendMessage(parent, WM_TEST_TWICE, 1, 0) != 2)
                ::_exit(20);
        }
        done = true;
    });
    const int result = runPeer(args.at(1));
    sender.join();
    return done ? result : 21;
}

// Runs out of descriptors with a connection waiting on its own socket, and
// answers whether the process stayed idle meanwhile.
VSM_TEST_CHILD(descriptorStarved) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (createWindow("", peerProc) == 0)
        return 10;
    const std::string path = processLink::listenerPath();
    std::vector<int> spent;
    for (int fd; (fd = ::dup(0)) >= 0 && spent.size() < 100000;)
        spent.push_back(fd);
    if (spent.empty())
        return 11;
    ::close(spent.back());
    spent.pop_back();
    if (connectRaw(path) < 0)
        return 12;
    auto cpuMilliseconds = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };
    const auto before = cpuMilliseconds();
    // A measured stretch of idleness: a listener spinning on the connection
    // it cannot accept would burn the processor meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return cpuMilliseconds() - before < 100 ? 0 : 13;
}

// Sends itself a copy larger than its address space may hold: the connection
// that carried it ends, the process lives on.
VSM_TEST_CHILD(memoryStarved) {
    const WindowHandle own = createWindow("", peerProc);
    if (own == 0)
        return 10;
    const std::string path = processLink::listenerPath();
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t used = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            used = std::stoull(line.substr(7)) * 1024;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = used + (rlim_t(256) << 20);
    ::setrlimit(RLIMIT_AS, &limit);
    const int fd = connectRaw(path);
    if (fd < 0)
        return 11;
    const LinkRequest request{kLinkRequestMagic,  kLinkSend, own, WM_COPYDATA, 0, 0, 0,
                              uint64_t(900) << 20};
    if (::send(fd, &request, sizeof request, MSG_NOSIGNAL) != sizeof request)
        return 12;
    std::vector<char> chunk(1 << 20);
    bool ended = false;
    for (int i = 0; i < 900 && !ended; ++i)
        ended = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0;
    ::close(fd);
    return ended ? 0 : 13;
}

// The names of this process's threads that belong to the link.
std::vector<std::string> linkThreads() {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), ::closedir);
    while (const dirent* task = tasks ? ::readdir(tasks.get()) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind(processLink::kThreadNamePrefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

// Ends its own link while one connection waits for the rest of a request and
// another has already gone, and answers whether a thread of the link outlived
// the end, or the waiting client was left hanging.
VSM_TEST_CHILD(linkEndedWhileServing) {
    const WindowHandle own = createWindow("", peerProc);
    if (own == 0)
        return 10;
    const int gone = connectRaw(processLink::listenerPath());
    const int waiting = connectRaw(processLink::listenerPath());
    if (gone < 0 || waiting < 0)
        return 11;
    ::close(gone);
    // One answered request first: the waiting connection is being served.
    const auto reply = askRaw(waiting, own, 4);
    if (!reply || reply->result != 8)
        return 12;
    const LinkRequest request{kLinkRequestMagic, kLinkSend, own, WM_TEST_TWICE, 4, 0, 0, 0};
    if (::send(waiting, &request, sizeof request / 2, MSG_NOSIGNAL) <= 0)
        return 12;
    if (!vsm::test::Eventually([] {
            return std::ranges::count(linkThreads(), std::string(processLink::kServeThreadName)) ==
                   1;
        }))
        return 13;
    processLink::endLink();
    if (!linkThreads().empty())
        return 14;
    char byte = 0;
    if (::recv(waiting, &byte, 1, 0) != 0)
        return 15;
    if (!processLink::listenerPath().empty() || createWindow("", peerProc) != 0)
        return 16;
    return 0;
}

// Ends its own link while its serving thread is stuck writing answers to a
// client that posts without ever reading them.
VSM_TEST_CHILD(linkEndedWhileAnswering) {
    const WindowHandle own = createWindow("", peerProc);
    if (own == 0)
        return 10;
    const int client = connectRaw(processLink::listenerPath());
    if (client < 0)
        return 11;
    const LinkRequest post{kLinkRequestMagic, kLinkPost, own, WM_APP, 0, 0, 0, 0};
    // Until the link stops taking requests: it is then blocked on an answer.
    int sent = 0;
    while (::send(client, &post, sizeof post, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof post)
        ++sent;
    if (sent == 0 || errno != EAGAIN)
        return 12;
    processLink::endLink();
    return linkThreads().empty() ? 0 : 14;
}

// Sends to the parent's window, whose thread then reads this connection itself;
// once that thread is busy (the file is there), sends to a window of another of
// the parent's threads and posts to the busy one. Neither may wait for it.
VSM_TEST_CHILD(clientOfABusyThread) {
    const auto busy = static_cast<WindowHandle>(std::stoul(args.at(0)));
    const auto other = static_cast<WindowHandle>(std::stoul(args.at(1)));
    if (sendMessage(busy, WM_TEST_TWICE, 1, 0) != 2)
        return 11;
    if (!vsm::test::Eventually([&] { return ::access(args.at(2).c_str(), F_OK) == 0; }))
        return 12;
    if (sendMessage(other, WM_TEST_TWICE, 5, 0) != 10)
        return 13;
    return postMessage(busy, WM_TEST_POSTED, 0, 0) ? 0 : 14;
}

// Sends once to its own window, then keeps sending without reading the
// answers while its thread runs its loop: the link must cut the connection off
// rather than block the window's thread on an answer with no room.
VSM_TEST_CHILD(clientThatNeverReads) {
    const WindowHandle own = createWindow("", peerProc);
    const int client = connectRaw(processLink::listenerPath());
    if (own == 0 || client < 0)
        return 10;
    const auto reply = askRaw(client, own, 4);
    if (!reply || reply->result != 8)
        return 11;
    const LinkRequest request{kLinkRequestMagic, kLinkSend, own, WM_TEST_TWICE, 4, 0, 0, 0};
    const bool cutOff = vsm::test::Eventually(
        [&] {
            pollfd end{client, POLLRDHUP, 0};
            return ::poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP)) != 0;
        },
        20000,
        [&] {
            while (::send(client, &request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
            }
            waitPumpingMessages({}, 5);
        });
    return cutOff ? 0 : 12;
}

class WindowProcessTest : public ::testing::Test {
protected:
    void startPeer(const std::string& title) {
        m_child = std::make_unique<ChildProcess>(ChildProcess::start("windowPeer", {title}));
        m_peer = waitForWindow(title);
        ASSERT_NE(m_peer, 0u);
    }
    int closePeer() {
        EXPECT_TRUE(postMessage(m_peer, WM_CLOSE, 0, 0));
        return m_child->wait();
    }

    std::unique_ptr<ChildProcess> m_child;
    WindowHandle m_peer = 0;
};

TEST_F(WindowProcessTest, SendPostAndFindAcrossProcesses) {
    startPeer("Peer one");
    EXPECT_TRUE(isWindow(m_peer));
    EXPECT_EQ(sendMessage(m_peer, WM_TEST_TWICE, 21, 0), 42);
    EXPECT_EQ(sendMessageAnswered(m_peer, WM_TEST_TWICE, 0, 0), MessageResult{0});
    EXPECT_EQ(closePeer(), 0);
    EXPECT_FALSE(isWindow(m_peer)) << "a window of an ended process is gone";
    EXPECT_EQ(findWindow("Peer one"), 0u);
    EXPECT_EQ(sendMessage(m_peer, WM_TEST_TWICE, 1, 0), 0);
    EXPECT_EQ(sendMessageAnswered(m_peer, WM_TEST_TWICE, 1, 0), std::nullopt);
    EXPECT_FALSE(postMessage(m_peer, WM_TEST_TWICE, 1, 0));
}

TEST_F(WindowProcessTest, CopyDataArrivesIntactAtEverySize) {
    startPeer("Peer copy");
    for (size_t size :
         {size_t(0), size_t(1), size_t(5), size_t(3088), size_t(1 << 20), size_t(50) << 20}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
        CopyData copy{0xDEADBEEF, static_cast<uint32_t>(size), bytes.data()};
        EXPECT_EQ(sendMessage(m_peer, WM_COPYDATA, 0, reinterpret_cast<LParam>(&copy)),
                  checksum(0xDEADBEEF, bytes))
            << size;
    }
    EXPECT_EQ(closePeer(), 0);
}

// A copy in two runs reaches another process as those runs, the tail in a
// block the procedure may keep; a window of the sender's process gets one run.
TEST_F(WindowProcessTest, CopyDataInTwoRunsArrivesWholeAsItsRuns) {
    startPeer("Peer runs");
    const WindowHandle own = createWindow("Own runs", peerProc);
    ASSERT_NE(own, 0u);
    const std::pair<size_t, size_t> cases[] = {{24, 5}, {0, 3088}, {3088, size_t(50) << 20}};
    for (const auto& [dataSize, tailSize] : cases) {
        std::vector<uint8_t> bytes(dataSize + tailSize);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
        CopyData copy{7, static_cast<uint32_t>(dataSize), bytes.data(),
                      static_cast<uint32_t>(tailSize), bytes.data() + dataSize};
        const MessageResult whole = checksum(7, bytes);
        EXPECT_EQ(sendMessage(m_peer, WM_COPYDATA, 0, reinterpret_cast<LParam>(&copy)),
                  whole - 1 + 2)
            << dataSize << "+" << tailSize;
        EXPECT_EQ(sendMessage(own, WM_COPYDATA, 0, reinterpret_cast<LParam>(&copy)), whole)
            << dataSize << "+" << tailSize;
    }
    destroyWindow(own);
    EXPECT_EQ(closePeer(), 0);
}

TEST_F(WindowProcessTest, ABlockedSenderServesSendsToItsOwnWindows) {
    startPeer("Peer callback");
    const WindowHandle own = createWindow("", peerProc);
    // The peer's procedure sends back to this thread's window while this thread
    // still waits for the peer's answer.
    EXPECT_EQ(sendMessage(m_peer, WM_TEST_CALLBACK, own, 0), 101);
    destroyWindow(own);
    EXPECT_EQ(closePeer(), 0);
}

TEST_F(WindowProcessTest, SendsBothWaysAtOnceDoNotDeadlock) {
    const WindowHandle own = createWindow("", peerProc);
    ChildProcess child = ChildProcess::start("windowFlooder", {std::to_string(own), "Flooder"});
    const WindowHandle peer = waitForWindow("Flooder");
    ASSERT_NE(peer, 0u);
    // This thread sends while the peer's thread sends to it: each side's blocked
    // send keeps answering the other's.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(sendMessage(peer, WM_TEST_TWICE, 2, 0), 4);
    // The peer's own window thread floods back inside this thread's send.
    EXPECT_EQ(sendMessage(peer, WM_TEST_FLOOD, own, 100), 200);
    // Its sender thread may still be running: keep serving it until the peer ends.
    postMessage(peer, WM_CLOSE, 0, 0);
    std::atomic<int> status{-1};
    std::thread waiter([&] { status = child.wait(); });
    while (true) {
        waitPumpingMessages({}, 10);
        if (status != -1)
            break;
    }
    waiter.join();
    EXPECT_EQ(status.load(), 0);
    destroyWindow(own);
}

TEST_F(WindowProcessTest, APeerThatDiesMidSendAnswersZeroPromptly) {
    startPeer("Peer dying");
    const std::string socket = socketOf(m_peer);
    ASSERT_EQ(::access(socket.c_str(), F_OK), 0);
    // A send waits for its answer without a time limit: only the peer's end
    // can make it return, and a send that missed the end hangs the case.
    EXPECT_EQ(sendMessageAnswered(m_peer, WM_TEST_DIE, 0, 0), std::nullopt);
    EXPECT_EQ(m_child->wait(), 3);
    EXPECT_FALSE(isWindow(m_peer));
    EXPECT_EQ(findWindow("Peer dying"), 0u);
    EXPECT_EQ(sendMessage(m_peer, WM_TEST_TWICE, 1, 0), 0);
    // The next process that listens removes the socket the dead one left.
    startPeer("Peer after");
    EXPECT_NE(::access(socket.c_str(), F_OK), 0);
    EXPECT_EQ(closePeer(), 0);
}

// A stopped process takes no connection: sends bound by a deadline each give
// up at it, also once more of them went than its listener holds waiting, and
// the process answers again once it runs.
TEST_F(WindowProcessTest, SendsWithADeadlineToAStoppedPeerEachGiveUp) {
    startPeer("Peer stopped");
    ASSERT_EQ(::kill(m_child->pid(), SIGSTOP), 0);
    constexpr int kSends = 100;
    std::atomic<int> givenUp{0};
    std::thread sender([&] {
        for (int send = 0; send < kSends; ++send)
            if (!sendMessageAnsweredBefore(m_peer, WM_TEST_TWICE, 1, 0, steadyMilliseconds() + 5))
                ++givenUp;
    });
    const bool allReturned = vsm::test::Eventually([&] { return givenUp.load() == kSends; }, 30000);
    ASSERT_EQ(::kill(m_child->pid(), SIGCONT), 0);
    sender.join();
    EXPECT_TRUE(allReturned) << givenUp.load() << " of " << kSends << " sends gave up";
    EXPECT_EQ(sendMessage(m_peer, WM_TEST_TWICE, 4, 0), 8);
    EXPECT_EQ(closePeer(), 0);
}

TEST_F(WindowProcessTest, ConnectionsToEndedProcessesAreClosed) {
    startPeer("Peer warm-up");
    EXPECT_EQ(sendMessage(m_peer, WM_TEST_TWICE, 1, 0), 2);
    EXPECT_EQ(closePeer(), 0);
    const int before = openDescriptors();
    for (int round = 0; round < 5; ++round) {
        startPeer("Peer " + std::to_string(round));
        EXPECT_EQ(sendMessage(m_peer, WM_TEST_TWICE, round, 0), 2 * round);
        EXPECT_EQ(closePeer(), 0);
    }
    EXPECT_LE(openDescriptors(), before + 1) << "connections to ended peers are closed";
}

TEST_F(WindowProcessTest, AListenerOutOfDescriptorsWaitsInsteadOfSpinning) {
    if (vsm::test::kUnderSanitizer)
        GTEST_SKIP() << "a sanitizer needs free descriptors for its own checks";
    // The child lowers its own descriptor limit, so this process keeps its own.
    ChildProcess child = ChildProcess::start("descriptorStarved", {});
    EXPECT_EQ(child.wait(), 0);
}

// The parent's thread reads the child's connection once it has answered on it;
// while that thread is busy, the connection's own thread takes requests back.
TEST_F(WindowProcessTest, ABusyWindowThreadHoldsUpNeitherPostsNorOtherThreadsSends) {
    static std::atomic<int> twiceAnswered{0};
    static std::atomic<int> posted{0};
    twiceAnswered = 0;
    posted = 0;
    const WindowHandle busy =
        createWindow("", [](WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
            if (message == WM_TEST_TWICE)
                ++twiceAnswered;
            if (message == WM_TEST_POSTED)
                ++posted;
            return peerProc(window, message, wParam, lParam);
        });
    ASSERT_NE(busy, 0u);
    WindowThread otherThread(quitting(peerProc));
    const WindowHandle other = otherThread.window();
    ASSERT_NE(other, 0u);
    const std::string busyFile = ::testing::TempDir() + "/busy-" + std::to_string(::getpid());
    ::unlink(busyFile.c_str());

    ChildProcess child = ChildProcess::start(
        "clientOfABusyThread", {std::to_string(busy), std::to_string(other), busyFile});
    ASSERT_TRUE(vsm::test::Eventually([] { return twiceAnswered == 1; }, 30000,
                                      [] { waitPumpingMessages({}, 5); }));
    // Busy from here: this thread runs no loop until the child has ended.
    std::ofstream(busyFile).put('x');
    const bool ended = child.waitFor(30000);
    EXPECT_TRUE(ended) << "the child waited for the busy thread";
    EXPECT_TRUE(vsm::test::Eventually([] { return posted == 1; }, 30000,
                                      [] { waitPumpingMessages({}, 5); }));
    EXPECT_EQ(child.wait(), 0);
    destroyWindow(busy);
    ::unlink(busyFile.c_str());
}

TEST_F(WindowProcessTest, AClientThatNeverReadsItsAnswersIsCutOff) {
    ChildProcess child = ChildProcess::start("clientThatNeverReads", {});
    // The limit only turns a window thread blocked for good into a failure.
    ASSERT_TRUE(child.waitFor(30000)) << "the window's thread blocked on an answer";
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(WindowProcessTest, EndingTheLinkJoinsItsThreadsWhileAConnectionIsServed) {
    ChildProcess child = ChildProcess::start("linkEndedWhileServing", {});
    // The limit only turns a join that never returns into a failure.
    ASSERT_TRUE(child.waitFor(30000)) << "the link's end waited for a thread forever";
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(WindowProcessTest, EndingTheLinkEndsAnAnswerNobodyReads) {
    ChildProcess child = ChildProcess::start("linkEndedWhileAnswering", {});
    // The limit only turns a join that never returns into a failure.
    ASSERT_TRUE(child.waitFor(30000)) << "the link's end waited for a blocked answer forever";
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(WindowProcessTest, ACopyThatCannotBeHeldEndsOnlyItsConnection) {
    if (vsm::test::kUnderSanitizer)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit a limited address space";
    ChildProcess child = ChildProcess::start("memoryStarved", {});
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(WindowProcessTest, MalformedFramesEndOnlyTheirConnection) {
    startPeer("Peer robust");
    const std::string socket = socketOf(m_peer);
    ASSERT_FALSE(socket.empty());

    struct Case {
        const char* what;
        LinkRequest request;
        size_t extraBytes;
    };
    const Case cases[] = {
        {"bad magic", {0x12345678, kLinkSend, m_peer, WM_TEST_TWICE, 1, 0, 0, 0}, 0},
        {"unknown kind", {kLinkRequestMagic, 9, m_peer, WM_TEST_TWICE, 1, 0, 0, 0}, 0},
        {"data on a plain message",
         {kLinkRequestMagic, kLinkSend, m_peer, WM_TEST_TWICE, 1, 0, 0, 4},
         4},
        {"oversized copy", {kLinkRequestMagic, kLinkSend, m_peer, WM_COPYDATA, 0, 0, 0, ~0ull}, 0},
        {"posted copy", {kLinkRequestMagic, kLinkPost, m_peer, WM_COPYDATA, 0, 0, 0, 1}, 1},
        {"copy cut short", {kLinkRequestMagic, kLinkSend, m_peer, WM_COPYDATA, 0, 0, 0, 1000}, 10},
    };
    // After an answer, the window's thread reads the connection itself.
    for (const bool afterAnAnswer : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(afterAnAnswer ? "after an answer" : "first on its connection");
            const int fd = connectRaw(socket);
            ASSERT_GE(fd, 0) << c.what;
            if (afterAnAnswer) {
                const LinkRequest first{
                    kLinkRequestMagic, kLinkSend, m_peer, WM_TEST_TWICE, 2, 0, 0, 0};
                LinkReply reply{};
                ASSERT_EQ(::send(fd, &first, sizeof first, MSG_NOSIGNAL),
                          static_cast<ssize_t>(sizeof first));
                ASSERT_EQ(::recv(fd, &reply, sizeof reply, MSG_WAITALL),
                          static_cast<ssize_t>(sizeof reply));
                EXPECT_EQ(reply.result, 4);
            }
            std::vector<uint8_t> frame(sizeof c.request + c.extraBytes, 0xAB);
            std::memcpy(frame.data(), &c.request, sizeof c.request);
            ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(frame.size()));
            ::shutdown(fd, SHUT_WR);
            char answer[sizeof(LinkReply)];
            // Closed without an answer (a reset when bytes were left unread).
            EXPECT_LE(::recv(fd, answer, sizeof answer, MSG_WAITALL), 0) << c.what;
            ::close(fd);
        }
    EXPECT_EQ(sendMessage(m_peer, WM_TEST_TWICE, 8, 0), 16) << "the peer still serves";
    EXPECT_EQ(closePeer(), 0);
}

// A client that writes its next request before the answer to the last (ours
// never does) still gets every request served in order: bytes that came with
// one request belong to the next, whether a copy's run is short or crosses
// the reader's buffer, whether it comes in one or two runs, and whether the
// frames arrive at once or a byte at a time.
TEST_F(WindowProcessTest, RequestsWrittenBackToBackAreAnsweredInOrder) {
    startPeer("Peer pipelined");
    const std::string socket = socketOf(m_peer);
    ASSERT_FALSE(socket.empty());
    auto plain = [&](uint64_t value) {
        const LinkRequest request{
            kLinkRequestMagic, kLinkSend, m_peer, WM_TEST_TWICE, value, 0, 0, 0};
        std::vector<uint8_t> frame(sizeof request);
        std::memcpy(frame.data(), &request, sizeof request);
        return frame;
    };
    // The bytes as one run, or with their last tailSize bytes as a second run.
    auto copy = [&](const std::vector<uint8_t>& bytes, uint64_t tailSize) {
        const LinkRequest request{kLinkRequestMagic,       kLinkSend, m_peer, WM_COPYDATA, 0, 0, 7,
                                  bytes.size() - tailSize, tailSize};
        std::vector<uint8_t> frame(sizeof request);
        std::memcpy(frame.data(), &request, sizeof request);
        frame.insert(frame.end(), bytes.begin(), bytes.end());
        return frame;
    };
    for (const bool byteAtATime : {false, true}) {
        for (const size_t size : {size_t(16), size_t(8000), size_t(20000)}) {
            SCOPED_TRACE(std::to_string(size) + (byteAtATime ? " a byte at a time" : " at once"));
            std::vector<uint8_t> bytes(size);
            for (size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<uint8_t>(i * 13);
            std::vector<uint8_t> frames = plain(3);
            for (const auto& next : {copy(bytes, 0), copy(bytes, 5), plain(5)})
                frames.insert(frames.end(), next.begin(), next.end());
            const int fd = connectRaw(socket);
            ASSERT_GE(fd, 0);
            const size_t piece = byteAtATime ? 1 : frames.size();
            for (size_t sent = 0; sent < frames.size(); sent += piece)
                ASSERT_EQ(::send(fd, frames.data() + sent, piece, MSG_NOSIGNAL),
                          static_cast<ssize_t>(piece));
            LinkReply replies[4];
            ASSERT_EQ(::recv(fd, replies, sizeof replies, MSG_WAITALL),
                      static_cast<ssize_t>(sizeof replies));
            ::close(fd);
            // The peer's answer to a copy tells how many runs it came in.
            const MessageResult oneRun = checksum(7, bytes);
            const MessageResult expected[4] = {6, oneRun, oneRun + 1, 10};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(replies[i].status, kLinkDelivered) << "#" << i;
                EXPECT_EQ(replies[i].result, expected[i]) << "#" << i;
            }
        }
    }
    EXPECT_EQ(closePeer(), 0);
}

// A window's entry is public a moment before its record is in the table: a
// request that comes in between (a peer under load finds the window at once)
// waits for the record instead of being told the window is missing.
TEST_F(WindowProcessTest, ARequestForAWindowStillBeingCreatedWaitsForIt) {
    const WindowHandle own = createWindow("Half made", peerProc);
    ASSERT_NE(own, 0u);
    const int fd = connectRaw(processLink::listenerPath());
    ASSERT_GE(fd, 0);
    {
        // The moment inside createWindow, held open.
        auto creation = WindowTable::instance().holdCreation();
        auto record = WindowTable::instance().remove(own);
        ASSERT_NE(record, nullptr);
        const LinkRequest request{kLinkRequestMagic, kLinkSend, own, WM_TEST_TWICE, 4, 0, 0, 0};
        ASSERT_EQ(::send(fd, &request, sizeof request, MSG_NOSIGNAL),
                  static_cast<ssize_t>(sizeof request));
        pollfd answer{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&answer, 1, 200), 0) << "answered while the window was half made";
        WindowTable::instance().add(std::move(record));
    }
    ASSERT_EQ(waitPumpingMessages({fd}, 10000), 0);
    LinkReply reply{};
    ASSERT_EQ(::recv(fd, &reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
    EXPECT_EQ(reply.status, kLinkDelivered);
    EXPECT_EQ(reply.result, 8);
    ::close(fd);
    destroyWindow(own);
}

// Once this thread has answered on a connection it reads the next requests
// itself; one it reads but cannot answer goes back to the connection's thread
// with its bytes, and must be answered even though nothing more arrives on the
// socket to wake that thread. Many rounds: the thread that reads first varies.
TEST(WindowProcessLink, ARequestTheWindowThreadHandsBackIsAnswered) {
    const WindowHandle own = createWindow("", peerProc);
    ASSERT_NE(own, 0u);
    const auto frameOf = [](WindowHandle window, uint64_t value) {
        return LinkRequest{kLinkRequestMagic, kLinkSend, window, WM_TEST_TWICE, value, 0, 0, 0};
    };
    struct Case {
        const char* what;
        // Written at once, after an answered request for this thread's window.
        std::vector<LinkRequest> frames;
        std::vector<LinkReply> replies;
    };
    const WindowHandle missing = own + 1000;
    const Case cases[] = {
        {"the next request before the answer",
         {frameOf(own, 5), frameOf(own, 6)},
         {{kLinkReplyMagic, kLinkDelivered, 10}, {kLinkReplyMagic, kLinkDelivered, 12}}},
        {"a request for no window", {frameOf(missing, 5)}, {{kLinkReplyMagic, kLinkNoWindow, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = connectRaw(processLink::listenerPath());
        ASSERT_GE(fd, 0);
        for (int round = 0; round < 200; ++round) {
            std::vector<LinkRequest> frames{frameOf(own, 2)};
            std::vector<LinkReply> expected{{kLinkReplyMagic, kLinkDelivered, 4}};
            frames.insert(frames.end(), c.frames.begin(), c.frames.end());
            expected.insert(expected.end(), c.replies.begin(), c.replies.end());
            // The first alone: its answer makes this thread watch the connection.
            for (size_t sent = 0; sent < frames.size();) {
                const size_t count = sent == 0 ? 1 : frames.size() - 1;
                const auto bytes = static_cast<ssize_t>(count * sizeof(LinkRequest));
                ASSERT_EQ(::send(fd, &frames[sent], static_cast<size_t>(bytes), MSG_NOSIGNAL),
                          bytes);
                for (size_t i = sent; i < sent + count; ++i) {
                    ASSERT_EQ(waitPumpingMessages({fd}, 10000), 0)
                        << "round " << round << ": request " << i << " was never answered";
                    LinkReply reply{};
                    ASSERT_EQ(::recv(fd, &reply, sizeof reply, MSG_WAITALL),
                              static_cast<ssize_t>(sizeof reply));
                    EXPECT_EQ(reply.status, expected[i].status) << "round " << round;
                    EXPECT_EQ(reply.result, expected[i].result) << "round " << round;
                }
                sent += count;
            }
        }
        ::close(fd);
    }
    destroyWindow(own);
}

// Ends its own link while this thread reads the connection it answered on, and
// answers whether anything of that connection outlived the end: a thread, a
// descriptor, or a queue descriptor left readable for a loop to spin on.
VSM_TEST_CHILD(linkEndedWhileWatched) {
    const WindowHandle own = createWindow("", peerProc);
    if (own == 0 || processLink::listenerPath().empty())
        return 10;
    // The listening socket is there; the client's end stays open.
    const int before = openDescriptors();
    const int client = connectRaw(processLink::listenerPath());
    if (client < 0)
        return 11;
    const auto reply = askRaw(client, own, 4);
    if (!reply || reply->result != 8)
        return 12;
    processLink::endLink();
    char byte = 0;
    if (!linkThreads().empty() || ::recv(client, &byte, 1, 0) != 0)
        return 13;
    dispatchPendingMessages();
    pollfd queue{queueDescriptor(), POLLIN, 0};
    if (::poll(&queue, 1, 0) != 0)
        return 14;
    return openDescriptors() == before ? 0 : 15;
}

TEST(WindowProcessLink, EndingTheLinkLeavesNothingOfAWatchedConnection) {
    ChildProcess child = ChildProcess::start("linkEndedWhileWatched", {});
    ASSERT_TRUE(child.waitFor(30000)) << "the link's end waited for a thread forever";
    EXPECT_EQ(child.wait(), 0);
}

// A thread that reads a connection ends: the connection's own thread serves it
// again, telling its client the thread's window is gone and answering for the
// windows of other threads.
TEST(WindowProcessLink, AConnectionOutlivesTheThreadThatWatchedIt) {
    const WindowHandle own = createWindow("", peerProc);
    ASSERT_NE(own, 0u);
    WindowThread ending(quitting(peerProc));
    const WindowHandle theirs = ending.window();
    ASSERT_NE(theirs, 0u);
    const int fd = connectRaw(processLink::listenerPath());
    ASSERT_GE(fd, 0);
    const auto ask = [&](WindowHandle window, uint64_t value) {
        const auto reply = askRaw(fd, window, value);
        return reply ? std::pair{reply->status, reply->result} : std::pair{~0u, int64_t(-1)};
    };
    // The second one is read by the other thread itself.
    EXPECT_EQ(ask(theirs, 3), std::pair(kLinkDelivered, int64_t(6)));
    EXPECT_EQ(ask(theirs, 4), std::pair(kLinkDelivered, int64_t(8)));
    ending.stop();
    EXPECT_EQ(ask(theirs, 5), std::pair(kLinkNoWindow, int64_t(0)));
    EXPECT_EQ(ask(own, 6), std::pair(kLinkDelivered, int64_t(12)));
    EXPECT_EQ(ask(own, 7), std::pair(kLinkDelivered, int64_t(14)));
    ::close(fd);
    destroyWindow(own);
}

// A connection this thread has read ends while the thread is busy (it runs no
// loop here): its client must see the end at once, not when the thread next
// looks at the connection.
TEST(WindowProcessLink, AConnectionEndsAtOnceWhileItsWatchingThreadIsBusy) {
    const WindowHandle own = createWindow("", peerProc);
    ASSERT_NE(own, 0u);
    const int fd = connectRaw(processLink::listenerPath());
    ASSERT_GE(fd, 0);
    const LinkRequest answered{kLinkRequestMagic, kLinkSend, own, WM_TEST_TWICE, 2, 0, 0, 0};
    LinkReply reply{};
    ASSERT_EQ(::send(fd, &answered, sizeof answered, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof answered));
    ASSERT_EQ(waitPumpingMessages({fd}, 10000), 0);
    ASSERT_EQ(::recv(fd, &reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
    LinkRequest malformed = answered;
    malformed.magic = 0;
    ASSERT_EQ(::send(fd, &malformed, sizeof malformed, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof malformed));
    // The limit only turns a connection left open into a failure.
    pollfd end{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&end, 1, 10000), 1) << "the connection stayed open";
    EXPECT_LE(::recv(fd, &reply, sizeof reply, 0), 0);
    ::close(fd);
    dispatchPendingMessages();
    destroyWindow(own);
}
