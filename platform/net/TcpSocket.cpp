/*
 * Runs TCP over non-blocking IPv4 sockets, where connect, send and receive share waitReady as the
 * one place that blocks. Each operation tries its system call first and waits only when the socket
 * would block, then tries again. Errors travel as positive numbers from functions that return a
 * status and as negative ones from those that return a count, so a wait's result is negated on its
 * way out of sendSome and receive.
 */
#include "platform/net/TcpSocket.h"

#include "platform/Files.h"
#include "platform/Poll.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace vsm::platform {

namespace {

// Atomic because one thread may set it while others are entering a wait.
std::atomic<StoppableWaitObserver> g_stoppableWaitObserver{nullptr};

} // namespace

void setStoppableWaitObserver(StoppableWaitObserver observer) {
    g_stoppableWaitObserver.store(observer);
}

int waitReady(int fd, short events, int timeoutMs, int stopFd) {
    if (stopFd >= 0)
        if (const StoppableWaitObserver observer = g_stoppableWaitObserver.load())
            observer(fd, events);
    // The second entry is watched only when there is a stop descriptor; otherwise the span ends
    // after the first.
    pollfd entries[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const std::span<pollfd> watched(entries, stopFd >= 0 ? 2 : 1);
    return pollUntil(deadlineAfter(timeoutMs), watched, [&](int ready) -> std::optional<int> {
        if (ready < 0)
            return errno;
        // This check comes before the others, so a stop wins over a socket that is ready at the
        // same moment. Any event counts, also the hang-up seen when the far end of a stop pipe is
        // closed.
        if (watched.size() == 2 && entries[1].revents != 0)
            return ECANCELED;
        if (ready == 0)
            return ETIMEDOUT;
        // An error or hang-up is reported by the call that follows.
        if (entries[0].revents != 0)
            return 0;
        return std::nullopt;
    });
}

int resolveIpv4(const std::string& host, uint32_t& address) {
    in_addr parsed{};
    // inet_pton stores the address in network order, the form that sin_addr takes, so it is never
    // swapped here or in connect.
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
        address = parsed.s_addr;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answers = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &answers) != 0 || !answers)
        return EHOSTUNREACH;
    // The hints ask for AF_INET only, which makes the cast valid. The address is copied out before
    // the list is freed.
    address = reinterpret_cast<const sockaddr_in*>(answers->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(answers);
    return 0;
}

int TcpSocket::connect(const std::string& host, uint16_t port, int timeoutMs, int stopFd) {
    m_fd.reset();
    uint32_t address = 0;
    if (const int error = resolveIpv4(host, address))
        return error;
    return connect(address, port, timeoutMs, stopFd);
}

int TcpSocket::connect(uint32_t address, uint16_t port, int timeoutMs, int stopFd) {
    // The old socket goes first and the new one is stored only at the end, so after any failure
    // the object is closed.
    m_fd.reset();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!fd.valid())
        return errno;
    // Frames leave whole from our own buffer; small ones must not wait.
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        // A non-blocking connect goes on in the background. The socket turns writable when the
        // attempt ends, whether it worked or not, so SO_ERROR has to be read to tell a connection
        // from a refusal.
        if (const int waited = waitReady(fd.get(), POLLOUT, timeoutMs, stopFd))
            return waited;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        if (error != 0)
            return error;
    }
    m_fd = std::move(fd);
    return 0;
}

int TcpSocket::sendAll(const void* data, size_t length, int timeoutMs, int stopFd) {
    if (!m_fd.valid())
        return EBADF;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t sent = sendSome(bytes, length, timeoutMs, stopFd);
        if (sent < 0)
            return static_cast<int>(-sent);
        // A send may take only a part: if 600 of 1000 bytes went out, the next round starts at
        // byte 600 with 400 left.
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return 0;
}

// Both directions try the call first and wait only on a socket that would
// block: while the peer keeps up, a piece costs one system call.
ssize_t TcpSocket::sendSome(const void* data, size_t length, int timeoutMs, int stopFd,
                            Pending pending) {
    if (!m_fd.valid())
        return -EBADF;
    // MSG_DONTWAIT keeps the call from blocking even if the descriptor handed to the constructor
    // is in blocking mode; a blocked send would obey neither the time-out nor the stop descriptor.
    // MSG_NOSIGNAL turns a send to a closed connection into EPIPE.
    const int flags =
        MSG_NOSIGNAL | MSG_DONTWAIT | (pending == Pending::MoreFollows ? MSG_MORE : 0);
    for (;;) {
        const ssize_t sent =
            retryOnInterrupt([&] { return ::send(m_fd.get(), data, length, flags); });
        if (sent >= 0)
            return sent;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -errno;
        if (const int waited = waitReady(m_fd.get(), POLLOUT, timeoutMs, stopFd))
            return -waited;
    }
}

ssize_t TcpSocket::receive(void* buffer, size_t length, int timeoutMs, int stopFd) {
    if (!m_fd.valid())
        return -EBADF;
    for (;;) {
        const ssize_t got =
            retryOnInterrupt([&] { return ::recv(m_fd.get(), buffer, length, MSG_DONTWAIT); });
        if (got >= 0)
            return got;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -errno;
        // Reached only when nothing has arrived. A hang-up or socket error also ends this wait
        // with 0, and the next recv then returns the close or the error itself.
        if (const int waited = waitReady(m_fd.get(), POLLIN, timeoutMs, stopFd))
            return -waited;
    }
}

// Setting TCP_NODELAY, even when it is set already, pushes out every segment
// the system holds back.
int TcpSocket::flush() {
    if (!m_fd.valid())
        return EBADF;
    const int one = 1;
    return ::setsockopt(m_fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? 0 : errno;
}

void TcpSocket::shutdown() {
    // The descriptor stays open, so its number cannot be given to another file while a thread is
    // still inside receive on it. Closing is left to close or the destructor.
    if (m_fd.valid())
        ::shutdown(m_fd.get(), SHUT_RDWR);
}

uint16_t TcpSocket::localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!m_fd.valid() ||
        ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

} // namespace vsm::platform
