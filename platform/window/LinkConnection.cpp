#include "platform/window/LinkConnection.h"

#include "platform/Files.h"
#include "platform/window/KeptBlock.h"
#include "platform/window/LinkIo.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/PendingSend.h"
#include "platform/window/WindowTable.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <utility>

namespace vsm::platform::processLink {
namespace {

// How long a request may wait for a busy window thread before the
// connection's thread takes the connection back.
constexpr auto kBusyWindowGrace = std::chrono::milliseconds(10);

bool isWellFormed(const LinkRequest& request) {
    const bool isCopy = request.message == WM_COPYDATA;
    return request.magic == kLinkRequestMagic &&
           (request.kind == kLinkSend || request.kind == kLinkPost) &&
           request.dataSize <= kLinkMaxData &&
           request.tailSize <= kLinkMaxData - request.dataSize &&
           (request.dataSize + request.tailSize == 0 || isCopy) &&
           (!isCopy || request.kind == kLinkSend);
}

// Reads one run of a WM_COPYDATA straight into the block the procedure gets,
// neither zero-filled nor copied again. Room for usual runs is taken at once;
// a larger claim grows as its bytes come, so that a false length costs no more
// memory than the bytes really sent.
bool readRun(ConnectionReader& reader, uint64_t size, ReceivedBytes& run) {
    constexpr uint64_t kUpfront = uint64_t(64) << 20;
    run = ReceivedBytes{};
    if (size == 0)
        return true;
    size_t room = static_cast<size_t>(std::min(size, kUpfront));
    // Once a large block has been received and freed, the next one goes into
    // its pages again rather than into fresh ones.
    run.block.reset(takeReceiveBlock(room));
    if (!run.block)
        return false;
    while (run.size < size) {
        if (run.size == room) {
            // Large blocks are mapped pages: growing them moves no bytes.
            room = static_cast<size_t>(std::min<uint64_t>(size, uint64_t(room) * 2));
            auto* grown = static_cast<uint8_t*>(std::realloc(run.block.get(), room));
            if (!grown)
                return false;
            (void)run.block.release();
            run.block.reset(grown);
        }
        const size_t want = room - run.size;
        if (!reader.readExact(run.block.get() + run.size, want))
            return false;
        run.size += want;
    }
    return true;
}

bool readRuns(ConnectionReader& reader, const LinkRequest& request, ReceivedBytes& data,
              ReceivedBytes& tail) {
    return readRun(reader, request.dataSize, data) && readRun(reader, request.tailSize, tail);
}

Message messageOf(const LinkRequest& request) {
    return Message{request.window, request.message, static_cast<WParam>(request.wParam),
                   static_cast<LParam>(request.lParam)};
}

std::shared_ptr<MessageQueue> queueOf(WindowHandle window) {
    auto record = WindowTable::instance().findCreated(window);
    return record ? record->queue.lock() : nullptr;
}

} // namespace

LinkConnection::LinkConnection(UniqueFd socket)
    : m_socket(std::move(socket)), m_reader(m_socket.get()) {}

LinkConnection::~LinkConnection() = default;

void LinkConnection::serve() {
    // However serving stops, the client sees the connection end now: a window's
    // thread that watched it holds it open until that thread next looks at it.
    try {
        while (waitForTurn()) {
            LinkRequest request{};
            ReceivedBytes data;
            ReceivedBytes tail;
            if (!m_reader.readExact(&request, sizeof request) || !isWellFormed(request) ||
                !readRuns(m_reader, request, data, tail) ||
                !answerRequest(request, std::move(data), std::move(tail)))
                break;
        }
    } catch (...) {
        end();
        throw;
    }
    end();
}

void LinkConnection::end() {
    {
        std::lock_guard lock(m_mutex);
        m_turn = Turn::Ended;
        m_turnChanged.notify_all();
    }
    // A thread waiting for the connection's next request reads its end.
    ::shutdown(m_socket.get(), SHUT_RDWR);
}

// Waits until the connection's thread reads again; false once it has ended.
bool LinkConnection::waitForTurn() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        switch (m_turn) {
        case Turn::ConnectionThread:
            return true;
        case Turn::Ended:
            return false;
        case Turn::AwaitingAnswer:
            m_turnChanged.wait(lock);
            break;
        case Turn::WindowThread:
            // Its client waits for this answer; whether the window's thread
            // then stays busy is looked at again after a while.
            m_turnChanged.wait_for(lock, kBusyWindowGrace);
            break;
        case Turn::Watched:
            watchTheWindowThread(lock);
            break;
        }
    }
}

// A window's thread answers what comes while it waits for work. When a request
// has waited a moment without that thread taking it, the thread is busy
// elsewhere and the connection is taken back.
void LinkConnection::watchTheWindowThread(std::unique_lock<std::mutex>& lock) {
    const uint64_t taken = m_takenByWindow;
    lock.unlock();
    pollfd entries[2] = {{m_socket.get(), POLLIN, 0}, {m_handedBack.descriptor(), POLLIN, 0}};
    const int ready = retryOnInterrupt([&] { return ::poll(entries, 2, -1); });
    lock.lock();
    // Taken under the lock that hands back, so a later hand-back sets it anew.
    if (ready > 0 && entries[1].revents != 0)
        m_handedBack.tryTake();
    const auto stillWaiting = [&] { return m_turn == Turn::Watched && m_takenByWindow == taken; };
    if (ready < 0 || entries[0].revents == 0 || !stillWaiting())
        return;
    // Woken with the window's thread, which takes the request meanwhile
    // without telling: the wait runs its whole time unless the turn comes back.
    m_turnChanged.wait_for(lock, kBusyWindowGrace, [&] { return m_turn != Turn::Watched; });
    if (stillWaiting())
        m_turn = Turn::ConnectionThread;
}

bool LinkConnection::answerRequest(const LinkRequest& request, ReceivedBytes data,
                                   ReceivedBytes tail) {
    const int fd = m_socket.get();
    auto queue = queueOf(request.window);
    if (!queue)
        return writeReply(fd, kLinkNoWindow, 0);
    if (request.kind == kLinkPost) {
        // Answered before it is queued: once queued, the message may end this
        // process (WM_CLOSE) before an answer could be written.
        const bool open = queue->isOpen();
        if (!writeReply(fd, open ? kLinkDelivered : kLinkNoWindow, 0))
            return false;
        if (open)
            queue->post(messageOf(request));
        return true;
    }
    auto send = std::make_shared<PendingSend>(messageOf(request));
    if (request.message == WM_COPYDATA)
        send->takeCopyData(static_cast<uintptr_t>(request.tag), std::move(data), std::move(tail));
    send->setCompletionHandler(
        [self = shared_from_this(), target = std::weak_ptr(queue)](
            std::optional<MessageResult> result) { self->answered(result, target.lock()); });
    {
        std::lock_guard lock(m_mutex);
        if (m_turn == Turn::Ended)
            return false;
        m_turn = Turn::AwaitingAnswer;
    }
    queue->pushSend(std::move(send));
    return true;
}

// Runs on the thread that completed the send: the window's own, or one that
// gave it up.
void LinkConnection::answered(std::optional<MessageResult> result,
                              const std::shared_ptr<MessageQueue>& queue) {
    const bool written = writeReplyWithoutWaiting(
        m_socket.get(), result ? kLinkDelivered : kLinkNoWindow, result.value_or(0));
    std::lock_guard lock(m_mutex);
    if (m_turn != Turn::AwaitingAnswer)
        return;
    // The watch is taken under the lock so the turn is never seen half-passed.
    bool watched = false;
    try {
        watched = written && result && queue && m_reader.buffered() == 0 &&
                  queue->owner() == std::this_thread::get_id() &&
                  queue->watchLink(shared_from_this());
    } catch (const std::bad_alloc&) {
        // Not watched: the connection's thread reads on.
    }
    m_turn = watched ? Turn::Watched : Turn::ConnectionThread;
    m_turnChanged.notify_all();
}

bool LinkConnection::serveReadable(MessageQueue& queue) {
    {
        std::lock_guard lock(m_mutex);
        if (m_turn != Turn::Watched)
            return false;
        m_turn = Turn::WindowThread;
        ++m_takenByWindow;
    }
    Step step = Step::HandBack;
    try {
        step = answerOnWindowThread(queue);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        handBackLocked();
        throw;
    }
    if (step == Step::EndConnection) {
        end();
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_turn != Turn::WindowThread)
        return false;
    if (step == Step::HandBack || m_reader.buffered() > 0) {
        handBackLocked();
        return false;
    }
    m_turn = Turn::Watched;
    return true;
}

void LinkConnection::giveBack() {
    std::lock_guard lock(m_mutex);
    if (m_turn == Turn::Watched)
        handBackLocked();
}

void LinkConnection::handBackLocked() {
    if (m_turn == Turn::Ended)
        return;
    m_turn = Turn::ConnectionThread;
    m_turnChanged.notify_all();
    m_handedBack.set();
}

// Answers on the window's thread a request for one of its own windows that
// has arrived whole; anything else is left to the connection's thread, with
// the bytes read so far.
LinkConnection::Step LinkConnection::answerOnWindowThread(MessageQueue& queue) {
    const ssize_t got = m_reader.takeArrived();
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && m_reader.buffered() == 0)
        return Step::NothingArrived;
    LinkRequest request{};
    if (got <= 0 || !m_reader.peek(&request, sizeof request) || !isWellFormed(request) ||
        sizeof request + request.dataSize + request.tailSize > m_reader.buffered())
        return Step::HandBack;
    // Not waiting for a window being made: the connection's thread does.
    const auto record = WindowTable::instance().find(request.window);
    if (!record || record->queue.lock().get() != &queue)
        return Step::HandBack;

    ReceivedBytes data;
    ReceivedBytes tail;
    // Whole in the buffer: neither read waits. Only memory refused for a run
    // fails them, with the request half taken.
    if (!m_reader.readExact(&request, sizeof request) || !readRuns(m_reader, request, data, tail))
        return Step::EndConnection;
    const int fd = m_socket.get();
    if (request.kind == kLinkPost) {
        if (!writeReplyWithoutWaiting(fd, kLinkDelivered, 0))
            return Step::HandBack;
        queue.post(messageOf(request));
        return Step::Answered;
    }
    PendingSend send(messageOf(request));
    if (request.message == WM_COPYDATA)
        send.takeCopyData(static_cast<uintptr_t>(request.tag), std::move(data), std::move(tail));
    std::optional<MessageResult> result;
    try {
        result = runProcedure(send.messageForProcedure());
    } catch (...) {
        // The procedure's failure leaves through this thread's loop; its
        // sender hears that nobody answered, as from a queued send.
        writeReplyWithoutWaiting(fd, kLinkNoWindow, 0);
        throw;
    }
    return writeReplyWithoutWaiting(fd, result ? kLinkDelivered : kLinkNoWindow, result.value_or(0))
               ? Step::Answered
               : Step::HandBack;
}

} // namespace vsm::platform::processLink
