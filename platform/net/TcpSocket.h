#pragma once

// The time-outs below add up to one deadline with these.
#include "platform/Poll.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// TCP over IPv4 on POSIX sockets. Every wait has a time-out in milliseconds
// (-1: no limit) and may watch a stop descriptor: when that becomes readable
// the operation ends with ECANCELED, so another thread can abort a connect or
// a receive without closing a socket still in use. Results are 0 or a system
// error number.
namespace vsm::platform {

class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(UniqueFd fd) : m_fd(std::move(fd)) {}
    TcpSocket(TcpSocket&&) noexcept = default;
    TcpSocket& operator=(TcpSocket&&) noexcept = default;

    // Connects to the host's port, closing a socket held before. A host in
    // dotted form is used as it stands; any other name is looked up (EHOSTUNREACH
    // when it has no IPv4 address).
    int connect(const std::string& host, uint16_t port, int timeoutMs, int stopFd = -1);
    // The same to an IPv4 address in network order.
    int connect(uint32_t address, uint16_t port, int timeoutMs, int stopFd = -1);
    // Sends every byte or fails; each wait for room in the send buffer may last
    // up to the time-out. Never raises SIGPIPE.
    int sendAll(const void* data, size_t length, int timeoutMs, int stopFd = -1);
    // Sends what the socket accepts at once, waiting (up to the time-out) only
    // when it accepts nothing: the count sent, or minus the error number.
    // Never raises SIGPIPE. MoreFollows lets the system hold a partial segment
    // until later bytes fill it: a stream of small pieces then costs the peer
    // one segment per full segment, not one per piece. Whoever sends that way
    // calls flush before it stops sending for a while.
    enum class Pending { Flush, MoreFollows };
    ssize_t sendSome(const void* data, size_t length, int timeoutMs, int stopFd = -1,
                     Pending pending = Pending::Flush);
    // Sends at once what MoreFollows left held: 0 or the error number.
    int flush();
    // Reads up to length, waiting for bytes only when none have arrived: the
    // count, 0 when the peer closed, or minus the error number (-ETIMEDOUT,
    // -ECANCELED, ...).
    ssize_t receive(void* buffer, size_t length, int timeoutMs, int stopFd = -1);

    // Ends both directions; a receive blocked on another thread returns 0.
    void shutdown();
    void close() { m_fd.reset(); }
    bool isOpen() const { return m_fd.valid(); }
    int descriptor() const { return m_fd.get(); }
    // The local port once connected or accepted; 0 otherwise.
    uint16_t localPort() const;

private:
    UniqueFd m_fd;
};

// Waits until fd is ready for the events (POLLIN/POLLOUT) or the stop
// descriptor is readable: 0, ETIMEDOUT, ECANCELED or the poll error.
int waitReady(int fd, short events, int timeoutMs, int stopFd);

// Called on the waiting thread with the descriptor and events as a wait that a stop
// descriptor can end begins, before it blocks: lets a test stop a transfer
// once it is blocked rather than after a delay that probably got it there.
// None by default; the observer must be safe to call from any thread.
using StoppableWaitObserver = void (*)(int fd, short events);
void setStoppableWaitObserver(StoppableWaitObserver observer);

// The IPv4 address of a host: dotted form without a lookup, else the first
// IPv4 answer of the resolver. 0 or EHOSTUNREACH.
int resolveIpv4(const std::string& host, uint32_t& address);

} // namespace vsm::platform
