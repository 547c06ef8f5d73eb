/*
 * Runs a loopback server on one thread: Serve accepts a client and stays in ServeClient until that
 * connection ends, so a further client waits in the listen queue meanwhile. ServeClient reads one
 * message at a time and answers it by its leading magic word. Send and DropClient may come from
 * other threads; m_clientMutex guards the client's descriptor and keeps each frame whole on the
 * wire. The destructor's byte in the stop pipe is not read by anyone, so it wakes whichever poll
 * comes next.
 */
#include "tests/support/LoopbackResponder.h"

#include "foundation/BigEndian.h"
#include "transport/MessageTypes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vsm::test {

namespace {

// Frames from the client longer than this end its connection.
constexpr uint32_t kLongestFrame = 64u << 20;

// Reads exactly size bytes, watching the stop pipe; false on close or stop.
bool ReadAll(int fd, int stopFd, uint8_t* data, size_t size) {
    // One recv may bring only part of the bytes, hence the loop. A size of 0 succeeds at once,
    // which a frame with an empty body relies on.
    while (size > 0) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0)
            return false;
        // Looked at before the client's data, so a stop wins even while bytes are waiting.
        if (watched[1].revents)
            return false;
        const ssize_t got = recv(fd, data, size, 0);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

LoopbackResponder::LoopbackResponder(Handler handler) : m_handler(std::move(handler)) {
    if (pipe(m_stopPipe) != 0)
        throw std::runtime_error("pipe");
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so the system picks a free one, and getsockname writes it
    // back into address.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 4) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback listener");
    m_port = ntohs(address.sin_port);
    // Started last, because Serve uses the listener and the stop pipe at once.
    m_thread = std::thread([this] { Serve(); });
}

LoopbackResponder::~LoopbackResponder() {
    const char stop = 1;
    (void)!write(m_stopPipe[1], &stop, 1);
    // The thread polls these descriptors until it returns, so they are closed only after the join.
    m_thread.join();
    close(m_listener);
    close(m_stopPipe[0]);
    close(m_stopPipe[1]);
}

bool LoopbackResponder::WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE and could
        // end the test program.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool LoopbackResponder::Send(const Frame& frame) {
    std::lock_guard lock(m_clientMutex);
    return m_client >= 0 && WriteAll(m_client, frame.data(), frame.size());
}

void LoopbackResponder::DropClient() {
    std::lock_guard lock(m_clientMutex);
    // Only shut down: the serving thread's recv then returns and Serve closes the descriptor.
    // Closing it here could let its number be reused while that thread still reads from it.
    if (m_client >= 0)
        shutdown(m_client, SHUT_RDWR);
}

void LoopbackResponder::Serve() {
    for (;;) {
        pollfd watched[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 || watched[1].revents)
            return;
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        {
            std::lock_guard lock(m_clientMutex);
            m_client = fd;
        }
        ServeClient(fd);
        // Clearing and closing under one lock keeps Send and DropClient from using a descriptor
        // that is already closed.
        std::lock_guard lock(m_clientMutex);
        m_client = -1;
        close(fd);
    }
}

void LoopbackResponder::ServeClient(int fd) {
    for (;;) {
        uint8_t magic[4];
        if (!ReadAll(fd, m_stopPipe[0], magic, 4))
            return;
        const uint32_t kind = vsm::be::Get32(magic);
        // A ping is the magic word alone, so it must be answered before a length is read;
        // otherwise the thread would wait for bytes that belong to the next message.
        if (kind == MSG_MAGIC_PING) {
            uint8_t answer[8];
            vsm::be::Put32(answer, MSG_MAGIC_PING);
            vsm::be::Put32(answer + 4, 0);
            std::lock_guard lock(m_clientMutex);
            WriteAll(fd, answer, sizeof answer);
            continue;
        }
        uint8_t lengthField[4];
        if (!ReadAll(fd, m_stopPipe[0], lengthField, 4))
            return;
        const uint32_t length = vsm::be::Get32(lengthField);
        // Checked before the buffer is made, so a bad length cannot ask for up to 4 GiB.
        if (length > kLongestFrame)
            return;
        Frame rest(length);
        if (!ReadAll(fd, m_stopPipe[0], rest.data(), rest.size()))
            return;
        if (kind == MSG_MAGIC_CONTROL) {
            // Every subscription is accepted.
            uint8_t reply[10];
            vsm::be::Put32(reply, MSG_MAGIC_CONTROL);
            // The length counts the two bytes after it: 4 for the magic, 4 for the length and 2 of
            // body make the 10 sent.
            vsm::be::Put32(reply + 4, 2);
            reply[8] = 0;
            reply[9] = 1;
            std::lock_guard lock(m_clientMutex);
            WriteAll(fd, reply, sizeof reply);
            continue;
        }
        if (kind != MSG_MAGIC_STREAM)
            return;
        CStreamMessage request;
        // The message is fed from its length field on, without the magic; those four bytes have
        // already left the socket, so they are handed over before the body.
        const uint8_t* data = lengthField;
        uint32_t count = 4;
        if (!request.AppendData(data, count))
            return;
        data = rest.data();
        count = static_cast<uint32_t>(rest.size());
        if (!request.AppendData(data, count))
            return;
        // Called without m_clientMutex held, so a handler may itself call Send without deadlock.
        const std::vector<Frame> answers = m_handler(request);
        ++m_seen;
        for (const Frame& answer : answers) {
            // Locked per frame: a Send from another thread may fall between two answers but not
            // inside one.
            std::lock_guard lock(m_clientMutex);
            if (!WriteAll(fd, answer.data(), answer.size()))
                return;
        }
    }
}

} // namespace vsm::test
