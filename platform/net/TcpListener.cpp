/*
 * Opens a loopback listener and hands out its connections as TcpSocket objects. listenOnLoopback
 * must succeed before accept can deliver anything; accept then alternates between waiting for
 * readiness and trying to take a connection.
 */
#include "platform/net/TcpListener.h"

#include "platform/Files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace vsm::platform {

int TcpListener::listenOnLoopback(uint16_t port, int backlog) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!fd.valid())
        return errno;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    // getsockname reads the bound address back into local: for port 0 the system has chosen the
    // real port by then.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd.get(), backlog) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return errno;
    m_port = ntohs(local.sin_port);
    // The members change only after every step has worked, so a failed call leaves an earlier
    // listener and its port as they were.
    m_fd = std::move(fd);
    return 0;
}

TcpSocket TcpListener::accept(int timeoutMs, int* error, int stopFd) {
    int failure = 0;
    for (;;) {
        if (const int waited = waitReady(m_fd.get(), POLLIN, timeoutMs, stopFd)) {
            failure = waited;
            break;
        }
        UniqueFd fd(retryOnInterrupt(
            [&] { return ::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }));
        if (fd.valid()) {
            const int one = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (error)
                *error = 0;
            return TcpSocket(std::move(fd));
        }
        // A connection can vanish between the wait and accept4. The non-blocking listener then
        // reports one of these errors instead of blocking, and the loop waits for the next one.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
            failure = errno;
            break;
        }
    }
    if (error)
        *error = failure;
    return TcpSocket();
}

} // namespace vsm::platform
