#pragma once

#include "platform/UniqueFd.h"
#include "platform/window/IncomingLink.h"
#include "platform/window/Timer.h"
#include "platform/window/WaitableEvent.h"
#include "platform/window/WakeCount.h"
#include "platform/window/WindowTypes.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vsm::platform {

class PendingSend;

// One thread's queue: the sends waiting for its windows, its posted messages, its
// quit request, its timers and the connections of other processes it watches.
// Other threads only add to it; the owning thread takes from it. Its descriptor
// (an epoll set of an event for sends, one for posted messages, a timerfd and
// the watched connections) is readable while something waits.
class MessageQueue : public std::enable_shared_from_this<MessageQueue> {
public:
    // The calling thread's queue, made on first use; when the thread ends, its
    // windows are destroyed and the sends still waiting for them return 0.
    static std::shared_ptr<MessageQueue> current();

    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    std::thread::id owner() const { return m_owner; }
    int descriptor() const { return m_epoll.get(); }

    // Any thread.
    bool isOpen();
    bool post(const Message& message);
    void postQuit(int exitCode);
    // A send for one of this thread's windows; completed with 0 at once when the
    // thread has ended.
    void pushSend(std::shared_ptr<PendingSend> send);
    // Completes with 0 every waiting send addressed to the window.
    void cancelSendsTo(WindowHandle window);
    // Wakes this thread's own synchronous send when its answer has come.
    void wakeSender();

    // Owning thread only.
    // Runs the procedures of every send waiting now and reads the requests
    // that came on watched connections; returns how many sends ran.
    int runIncomingSends();
    // Watches a connection whose requests this thread then reads itself while
    // it waits (once more, if already watched); false once the queue has closed.
    bool watchLink(std::shared_ptr<IncomingLink> link);
    // Runs sends, then takes the next posted message, WM_QUIT or due timer.
    bool takeNext(Message& message);
    // Waits until work waits or the time is up (-1: no limit), serving nothing.
    void waitForWork(int milliseconds);
    // Waits for the send to complete, running the sends addressed to this thread
    // meanwhile.
    MessageResult waitForCompletion(PendingSend& send);
    // Waits for the descriptor to become readable, running the sends addressed to
    // this thread meanwhile; false when waiting failed or the deadline (in
    // steadyMilliseconds, -1: none) passed first.
    bool waitReadableServingSends(int fd, int64_t deadline = -1);

    bool setTimer(WindowHandle window, uint32_t id, uint32_t milliseconds, TimerKind kind);
    bool killTimer(WindowHandle window, uint32_t id);
    void killTimersOf(WindowHandle window);

    void adoptWindow(WindowHandle window);
    void forgetWindow(WindowHandle window);
    // When the owning thread ends: refuses further work, answers waiting sends
    // with 0 and hands back the windows the thread left.
    std::vector<WindowHandle> shutdownForExit();

private:
    struct Timer {
        WindowHandle window;
        uint32_t id;
        uint32_t interval;
        TimerKind kind;
        int64_t due;
    };

    // How the two wake signals must move: +1 up, -1 down, 0 stay. Decided under
    // the lock, carried out after it is let go.
    struct SignalMoves {
        int sends = 0;
        int posts = 0;
    };
    [[nodiscard]] SignalMoves updateSignalsLocked();
    void moveSignals(SignalMoves moves);
    bool takeDueTimer(Message& message);
    int runQueuedSends();
    void serveReadyLinks();
    bool addLink(std::shared_ptr<IncomingLink> link);
    void forgetLink(IncomingLink& link);
    void armTimerFd();

    const std::thread::id m_owner;
    UniqueFd m_epoll;
    WakeCount m_sendsWaiting;
    WakeCount m_postsWaiting;
    UniqueFd m_timerFd;
    // Watched connections.
    UniqueFd m_linkSet;
    std::unordered_map<IncomingLink*, std::shared_ptr<IncomingLink>> m_links;
    // What waitForWork polls: the three signals above, then each watched
    // connection (in m_workLinks' order); made again when the links change.
    static constexpr size_t kOwnWorkEntries = 3;
    std::vector<pollfd> m_workEntries;
    std::vector<IncomingLink*> m_workLinks;
    // The connections the last waitForWork found ready, until they are served.
    std::vector<IncomingLink*> m_readyLinks;
    bool m_readyLinksKnown = false;
    WaitableEvent m_senderWake;

    std::mutex m_mutex;
    std::deque<std::shared_ptr<PendingSend>> m_sends;
    std::deque<Message> m_posted;
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_closed = false;
    bool m_sendSignalled = false;
    bool m_postSignalled = false;
    std::vector<WindowHandle> m_windows;

    std::vector<Timer> m_timers;
    // The due time the timerfd is armed for; kNotArmed when disarmed.
    static constexpr int64_t kNotArmed = INT64_MIN;
    int64_t m_armedDue = kNotArmed;
};

} // namespace vsm::platform
