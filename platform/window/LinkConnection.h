#pragma once

#include "platform/UniqueFd.h"
#include "platform/window/ConnectionReader.h"
#include "platform/window/IncomingLink.h"
#include "platform/window/LinkFrame.h"
#include "platform/window/WaitableEvent.h"
#include "platform/window/WindowTypes.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vsm::platform {
class PendingSend;
struct ReceivedBytes;
} // namespace vsm::platform

namespace vsm::platform::processLink {

// One connection from a client process. Its own thread reads it until a
// window's thread answers a send on it; from then on that thread reads the
// next requests itself while it waits for work, which spares a hand-off
// between threads per request. A request that thread cannot answer at once (a
// large copy, another thread's window) goes back to the connection's thread,
// and so does the connection when a request waits while the window's thread
// is busy, so that posts never wait for it.
class LinkConnection final : public IncomingLink,
                             public std::enable_shared_from_this<LinkConnection> {
public:
    explicit LinkConnection(UniqueFd socket);
    ~LinkConnection() override;
    LinkConnection(const LinkConnection&) = delete;
    LinkConnection& operator=(const LinkConnection&) = delete;

    // The connection's thread: serves requests until the connection or the
    // link ends. A malformed request ends the connection.
    void serve();
    // Any thread: the link ends. The connection's thread returns, and a
    // request under way gets no answer.
    void end();

    int descriptor() const override { return m_socket.get(); }
    bool serveReadable(MessageQueue& queue) override;
    void giveBack() override;

private:
    // Who reads the connection now.
    enum class Turn {
        ConnectionThread,
        // A send read by the connection's thread waits for its answer, which
        // decides who reads next.
        AwaitingAnswer,
        // A window's thread watches the connection.
        Watched,
        // That thread is answering a request it read.
        WindowThread,
        Ended,
    };
    enum class Step { Answered, NothingArrived, HandBack, EndConnection };

    bool waitForTurn();
    void watchTheWindowThread(std::unique_lock<std::mutex>& lock);
    bool answerRequest(const LinkRequest& request, ReceivedBytes data, ReceivedBytes tail);
    void answered(std::optional<MessageResult> result, const std::shared_ptr<MessageQueue>& queue);
    Step answerOnWindowThread(MessageQueue& queue);
    void handBackLocked();

    UniqueFd m_socket;
    // Used by whoever has the turn.
    ConnectionReader m_reader;
    // Wakes the connection's thread from its watch when the window's thread
    // hands the connection back: the bytes that thread read may be all the
    // client sent, and the socket would never wake it.
    WaitableEvent m_handedBack;

    std::mutex m_mutex;
    std::condition_variable m_turnChanged;
    Turn m_turn = Turn::ConnectionThread;
    // Requests the window's thread has taken, so the connection's thread can
    // tell a busy window thread from one that keeps answering.
    uint64_t m_takenByWindow = 0;
};

} // namespace vsm::platform::processLink
