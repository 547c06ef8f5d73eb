#include "platform/window/MessageQueue.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Poll.h"
#include "platform/window/PendingSend.h"
#include "platform/window/QueueWaitObserver.h"
#include "platform/window/WindowTable.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <system_error>
#include <utility>

namespace vsm::platform {
namespace {

constexpr long kSoonestExpiryNanoseconds = 1;

// Reading a timerfd clears its expiry count, so it stops being readable.
void drainTimer(int fd) {
    uint64_t expiries = 0;
    [[maybe_unused]] ssize_t got = ::read(fd, &expiries, sizeof expiries);
}

// Shuts the thread's queue down when the thread ends.
struct ThreadQueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~ThreadQueueHolder() {
        if (queue)
            releaseWindows(queue->shutdownForExit());
    }
};

} // namespace

std::shared_ptr<MessageQueue> MessageQueue::current() {
    thread_local ThreadQueueHolder holder;
    if (!holder.queue)
        holder.queue = std::make_shared<MessageQueue>();
    return holder.queue;
}

MessageQueue::MessageQueue()
    : m_owner(std::this_thread::get_id()), m_epoll(epoll_create1(EPOLL_CLOEXEC)),
      m_timerFd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      m_linkSet(epoll_create1(EPOLL_CLOEXEC)) {
    if (!m_epoll.valid() || !m_timerFd.valid() || !m_linkSet.valid())
        throw std::system_error(errno, std::generic_category(), "message queue");
    for (int fd : {m_sendsWaiting.descriptor(), m_postsWaiting.descriptor(), m_timerFd.get(),
                   m_linkSet.get()}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0)
            throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    }
}

MessageQueue::~MessageQueue() = default;

bool MessageQueue::isOpen() {
    std::lock_guard lock(m_mutex);
    return !m_closed;
}

bool MessageQueue::post(const Message& message) {
    SignalMoves moves;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_posted.push_back(message);
        moves = updateSignalsLocked();
    }
    moveSignals(moves);
    return true;
}

void MessageQueue::postQuit(int exitCode) {
    SignalMoves moves;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_quitCode = exitCode;
        moves = updateSignalsLocked();
    }
    moveSignals(moves);
}

void MessageQueue::pushSend(std::shared_ptr<PendingSend> send) {
    SignalMoves moves;
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            m_sends.push_back(send);
            moves = updateSignalsLocked();
            queued = true;
        }
    }
    moveSignals(moves);
    if (!queued)
        send->abandon();
}

void MessageQueue::cancelSendsTo(WindowHandle window) {
    std::vector<std::shared_ptr<PendingSend>> cancelled;
    SignalMoves moves;
    {
        std::lock_guard lock(m_mutex);
        auto keep = std::stable_partition(m_sends.begin(), m_sends.end(), [&](const auto& send) {
            return send->message().window != window;
        });
        cancelled.assign(keep, m_sends.end());
        m_sends.erase(keep, m_sends.end());
        moves = updateSignalsLocked();
    }
    moveSignals(moves);
    for (auto& send : cancelled)
        send->abandon();
}

void MessageQueue::wakeSender() {
    m_senderWake.set();
}

// The signals mirror the queues: up exactly while an entry waits. They move
// only when a queue turns empty or stops being so, and outside the lock: a
// thread woken by the move does not then wait for the mover's lock.
MessageQueue::SignalMoves MessageQueue::updateSignalsLocked() {
    SignalMoves moves;
    const bool wantSend = !m_sends.empty();
    if (wantSend != m_sendSignalled) {
        moves.sends = wantSend ? 1 : -1;
        m_sendSignalled = wantSend;
    }
    const bool wantPost = !m_posted.empty() || m_quit;
    if (wantPost != m_postSignalled) {
        moves.posts = wantPost ? 1 : -1;
        m_postSignalled = wantPost;
    }
    return moves;
}

void MessageQueue::moveSignals(SignalMoves moves) {
    for (const auto& [move, signal] :
         {std::pair{moves.sends, &m_sendsWaiting}, std::pair{moves.posts, &m_postsWaiting}}) {
        if (move > 0)
            signal->raise();
        else if (move < 0)
            signal->lower();
    }
}

int MessageQueue::runIncomingSends() {
    int count = runQueuedSends();
    if (!m_links.empty()) {
        serveReadyLinks();
        count += runQueuedSends();
    }
    return count;
}

int MessageQueue::runQueuedSends() {
    int count = 0;
    for (;;) {
        std::shared_ptr<PendingSend> send;
        SignalMoves moves;
        {
            std::lock_guard lock(m_mutex);
            if (m_sends.empty())
                return count;
            send = std::move(m_sends.front());
            m_sends.pop_front();
            moves = updateSignalsLocked();
        }
        moveSignals(moves);
        ++count;
        try {
            if (const auto result = runProcedure(send->messageForProcedure()))
                send->complete(*result);
            else
                send->abandon();
        } catch (...) {
            send->abandon();
            throw;
        }
    }
}

// Each ready connection is served once per call: one that keeps sending does
// not hold the thread away from its posted messages. Right after waitForWork
// the ready ones are known; otherwise their set is asked.
void MessageQueue::serveReadyLinks() {
    std::vector<IncomingLink*> ready;
    if (m_readyLinksKnown) {
        ready.swap(m_readyLinks);
        m_readyLinksKnown = false;
    } else {
        epoll_event events[16];
        const int count = retryOnInterrupt([&] {
            return epoll_wait(m_linkSet.get(), events, static_cast<int>(std::size(events)), 0);
        });
        for (int i = 0; i < count; ++i)
            ready.push_back(static_cast<IncomingLink*>(events[i].data.ptr));
    }
    for (IncomingLink* key : ready) {
        const auto found = m_links.find(key);
        if (found == m_links.end())
            continue;
        // Held for the call: a procedure it runs may change the map.
        const std::shared_ptr<IncomingLink> link = found->second;
        bool keep = false;
        try {
            keep = link->serveReadable(*this);
        } catch (...) {
            forgetLink(*link);
            throw;
        }
        if (!keep)
            forgetLink(*link);
        else if (!m_links.contains(link.get()) && !addLink(link))
            link->giveBack();
    }
}

// Connections stay armed: one whose request this thread is answering is not
// readable again until its answer has gone, unless its client breaks the
// exchange, and then a nested wait lets it go until the answer is written.
bool MessageQueue::watchLink(std::shared_ptr<IncomingLink> link) {
    if (!isOpen())
        return false;
    return m_links.contains(link.get()) || addLink(std::move(link));
}

bool MessageQueue::addLink(std::shared_ptr<IncomingLink> link) {
    IncomingLink* key = link.get();
    const int fd = link->descriptor();
    m_links.emplace(key, std::move(link));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = key;
    if (epoll_ctl(m_linkSet.get(), EPOLL_CTL_ADD, fd, &event) == 0) {
        m_readyLinksKnown = false;
        m_workEntries.clear();
        return true;
    }
    m_links.erase(key);
    return false;
}

void MessageQueue::forgetLink(IncomingLink& link) {
    epoll_ctl(m_linkSet.get(), EPOLL_CTL_DEL, link.descriptor(), nullptr);
    m_links.erase(&link);
    m_readyLinksKnown = false;
    m_workEntries.clear();
}

bool MessageQueue::takeNext(Message& message) {
    runIncomingSends();
    SignalMoves moves;
    bool taken = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_posted.empty()) {
            message = m_posted.front();
            m_posted.pop_front();
            taken = true;
        } else if (m_quit) {
            message = Message{0, WM_QUIT, static_cast<WParam>(m_quitCode), 0};
            m_quit = false;
            taken = true;
        }
        moves = updateSignalsLocked();
    }
    moveSignals(moves);
    return taken || takeDueTimer(message);
}

// A wait a signal interrupted returns early, as one that found work: the
// caller looks at the queue again either way. The watched connections are
// polled themselves rather than through their set: a client's request then
// wakes this thread as its writer's partner, which the scheduler runs near the
// writer, and the wait tells which are ready.
void MessageQueue::waitForWork(int milliseconds) {
    notifyQueueWait(QueueWait::ForWork);
    if (m_workEntries.empty()) {
        for (int fd : {m_sendsWaiting.descriptor(), m_postsWaiting.descriptor(), m_timerFd.get()})
            m_workEntries.push_back(pollfd{fd, POLLIN, 0});
        m_workLinks.clear();
        for (const auto& [key, link] : m_links) {
            m_workEntries.push_back(pollfd{link->descriptor(), POLLIN, 0});
            m_workLinks.push_back(key);
        }
    }
    const auto ready = pollOnce(m_workEntries, milliseconds);
    if (ready && *ready < 0)
        throw std::system_error(errno, std::generic_category(), "poll");
    m_readyLinks.clear();
    for (size_t i = kOwnWorkEntries; i < m_workEntries.size(); ++i) {
        if (m_workEntries[i].revents)
            m_readyLinks.push_back(m_workLinks[i - kOwnWorkEntries]);
    }
    m_readyLinksKnown = ready.has_value();
}

MessageResult MessageQueue::waitForCompletion(PendingSend& send) {
    notifyQueueWait(QueueWait::ForAnswer);
    for (;;) {
        if (send.isDone()) {
            m_senderWake.tryTake();
            return send.result();
        }
        pollfd entries[3] = {{m_senderWake.descriptor(), POLLIN, 0},
                             {m_sendsWaiting.descriptor(), POLLIN, 0},
                             {m_linkSet.get(), POLLIN, 0}};
        const auto ready = pollOnce(entries, -1);
        if (ready && *ready < 0)
            throw std::system_error(errno, std::generic_category(), "poll");
        if (entries[0].revents)
            m_senderWake.tryTake();
        runIncomingSends();
    }
}

bool MessageQueue::waitReadableServingSends(int fd, int64_t deadline) {
    for (;;) {
        pollfd entries[3] = {{fd, POLLIN, 0},
                             {m_sendsWaiting.descriptor(), POLLIN, 0},
                             {m_linkSet.get(), POLLIN, 0}};
        const auto remaining = [deadline] {
            if (deadline < 0)
                return -1;
            return static_cast<int>(
                std::clamp<int64_t>(deadline - steadyMilliseconds(), 0, INT32_MAX));
        };
        const int ready = retryOnInterrupt([&] { return ::poll(entries, 3, remaining()); });
        if (ready < 0 || (ready == 0 && deadline >= 0))
            return false;
        if (entries[0].revents)
            return true;
        runIncomingSends();
    }
}

bool MessageQueue::setTimer(WindowHandle window, uint32_t id, uint32_t milliseconds,
                            TimerKind kind) {
    const int64_t due = steadyMilliseconds() + milliseconds;
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it != m_timers.end())
        *it = Timer{window, id, milliseconds, kind, due};
    else
        m_timers.push_back(Timer{window, id, milliseconds, kind, due});
    armTimerFd();
    return true;
}

bool MessageQueue::killTimer(WindowHandle window, uint32_t id) {
    const auto before = m_timers.size();
    std::erase_if(m_timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    armTimerFd();
    return m_timers.size() != before;
}

void MessageQueue::killTimersOf(WindowHandle window) {
    std::erase_if(m_timers, [&](const Timer& t) { return t.window == window; });
    armTimerFd();
}

bool MessageQueue::takeDueTimer(Message& message) {
    // Timers of windows destroyed from another thread are dropped here.
    std::erase_if(m_timers, [](const Timer& t) { return !WindowTable::instance().find(t.window); });
    if (m_timers.empty()) {
        armTimerFd();
        return false;
    }
    const int64_t now = steadyMilliseconds();
    auto due = std::min_element(m_timers.begin(), m_timers.end(),
                                [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (due->due > now) {
        armTimerFd();
        return false;
    }
    message = Message{due->window, WM_TIMER, due->id, 0};
    if (due->kind == TimerKind::OneShot)
        m_timers.erase(due);
    else
        due->due = now + std::max<uint32_t>(due->interval, 1);
    armTimerFd();
    return true;
}

// The timerfd is readable while the earliest timer is due, so the queue's
// descriptor wakes a loop for it. It is set again only when the earliest due
// time changes, not on every look at the queue.
void MessageQueue::armTimerFd() {
    int64_t earliest = kNotArmed;
    for (const Timer& t : m_timers)
        earliest = earliest == kNotArmed ? t.due : std::min(earliest, t.due);
    if (earliest == m_armedDue)
        return;
    m_armedDue = earliest;
    drainTimer(m_timerFd.get());
    itimerspec spec{};
    if (earliest != kNotArmed) {
        const int64_t wait = std::max<int64_t>(earliest - steadyMilliseconds(), 0);
        spec.it_value.tv_sec = wait / 1000;
        spec.it_value.tv_nsec = (wait % 1000) * 1000000;
        // A time of zero would disarm the timerfd: a timer already due is armed
        // the shortest time ahead instead, so the descriptor is readable at once.
        if (wait == 0)
            spec.it_value.tv_nsec = kSoonestExpiryNanoseconds;
    }
    timerfd_settime(m_timerFd.get(), 0, &spec, nullptr);
}

void MessageQueue::adoptWindow(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    m_windows.push_back(window);
}

void MessageQueue::forgetWindow(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    std::erase(m_windows, window);
}

std::vector<WindowHandle> MessageQueue::shutdownForExit() {
    std::deque<std::shared_ptr<PendingSend>> sends;
    std::vector<WindowHandle> windows;
    SignalMoves moves;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        sends.swap(m_sends);
        windows.swap(m_windows);
        m_posted.clear();
        moves = updateSignalsLocked();
    }
    moveSignals(moves);
    for (auto& send : sends)
        send->abandon();
    // The watched connections go back to the threads that read them.
    m_readyLinksKnown = false;
    m_workEntries.clear();
    for (auto& [key, link] : std::exchange(m_links, {})) {
        epoll_ctl(m_linkSet.get(), EPOLL_CTL_DEL, link->descriptor(), nullptr);
        link->giveBack();
    }
    m_timers.clear();
    armTimerFd();
    return windows;
}

} // namespace vsm::platform
