#include "transport/FtpSocket.h"

#include "transport/FtpFailure.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>

namespace {

constexpr const char* kBareSocketFailure = "BALLS!";

[[noreturn]] void RaiseWaitFailure(int error) {
    if (error == ECANCELED)
        throw CFtpFailure("Transfer cancelled");
    throw CFtpBareFailure{kBareSocketFailure};
}

// The outcome of a socket call: a count, or a wait ended by the stop
// descriptor, or any other failure.
size_t Counted(ssize_t result) {
    if (result < 0)
        RaiseWaitFailure(static_cast<int>(-result));
    return static_cast<size_t>(result);
}

} // namespace

int SecondsToPollMilliseconds(int64_t seconds) {
    return static_cast<int>(std::clamp<int64_t>(seconds * 1000, 0, INT_MAX));
}

uint32_t CFtpSocket::MakeAddress(const std::string& host) {
    uint32_t address = 0;
    if (vsm::platform::resolveIpv4(host, address) != 0)
        throw CFtpBareFailure{kBareSocketFailure};
    return address;
}

void CFtpSocket::Connect(uint32_t address, uint16_t port, int32_t timeoutSeconds) {
    if (const int error =
            m_socket.connect(address, port, SecondsToPollMilliseconds(timeoutSeconds), m_stopFd))
        RaiseWaitFailure(error);
}

void CFtpSocket::Close() {
    RequireSocket();
    m_socket.close();
}

void CFtpSocket::RequireSocket() const {
    if (!m_socket.isOpen())
        throw CFtpFailure("dead socket");
}

void CFtpSocket::Wait(short events, int32_t seconds) const {
    WaitWithin(events, SecondsToPollMilliseconds(seconds));
}

void CFtpSocket::WaitWithin(short events, int milliseconds) const {
    if (const int error =
            vsm::platform::waitReady(m_socket.descriptor(), events, milliseconds, m_stopFd))
        RaiseWaitFailure(error);
}

// A data piece goes out at once; only a socket that would block is waited on,
// so a transfer costs one system call per piece while the peer keeps up. The
// pieces of a file follow one another, so the system may join them into full
// segments; Flush, or closing the connection, sends what it holds.
size_t CFtpSocket::Send(const void* bytes, size_t count, int32_t seconds) {
    RequireSocket();
    return Counted(m_socket.sendSome(bytes, count, SecondsToPollMilliseconds(seconds), m_stopFd,
                                     vsm::platform::TcpSocket::Pending::MoreFollows));
}

void CFtpSocket::Flush() {
    RequireSocket();
    if (m_socket.flush() != 0)
        throw CFtpBareFailure{kBareSocketFailure};
}

size_t CFtpSocket::Receive(void* buffer, size_t room, int32_t seconds) {
    RequireSocket();
    return Counted(m_socket.receive(buffer, room, SecondsToPollMilliseconds(seconds), m_stopFd));
}

// Reply lines keep the wait first: a stopped transfer refuses them even when
// the server has answered.
size_t CFtpSocket::WaitThenSend(const void* bytes, size_t count, int32_t seconds) {
    RequireSocket();
    Wait(POLLOUT, seconds);
    return Counted(m_socket.sendSome(bytes, count, SecondsToPollMilliseconds(seconds), m_stopFd));
}

size_t CFtpSocket::WaitThenReceive(void* buffer, size_t room, int milliseconds) {
    RequireSocket();
    WaitWithin(POLLIN, milliseconds);
    return Counted(m_socket.receive(buffer, room, milliseconds, m_stopFd));
}

size_t CFtpSocket::ReadLine(char* buffer, size_t size, int32_t seconds) {
    // The time-out bounds the whole line, so that a peer dribbling bytes
    // cannot hold the reader past it.
    return ReadLineBy(buffer, size,
                      vsm::platform::deadlineAfter(SecondsToPollMilliseconds(seconds)));
}

size_t CFtpSocket::ReadLineBy(char* buffer, size_t size, int64_t deadline) {
    size_t length = 0;
    switch (m_lines.ReadLine(
        buffer, size,
        [&](uint8_t* room, size_t count) {
            // A peer that keeps sending must not keep the reader past the
            // deadline: bytes already waiting are not read then either.
            const int left = vsm::platform::remainingMs(deadline);
            if (left == 0)
                throw CFtpBareFailure{kBareSocketFailure};
            return static_cast<ssize_t>(WaitThenReceive(room, count, left));
        },
        length)) {
    case vsm::platform::FtpLineBuffer::Result::Line:
        return length;
    case vsm::platform::FtpLineBuffer::Result::Closed:
    case vsm::platform::FtpLineBuffer::Result::TooLong:
        throw CFtpFailure("super dawg!");
    case vsm::platform::FtpLineBuffer::Result::BadLineEnd:
        break;
    }
    throw CFtpFailure("double dawg!");
}

bool CFtpSocket::HasUnreadBytes() const {
    return m_lines.HasUnreadBytes(m_socket.descriptor());
}

void CFtpSocket::WriteLine(const std::string& text, int32_t seconds) {
    const std::string line = text + "\r\n";
    size_t sent = 0;
    while (sent < line.size())
        sent += WaitThenSend(line.data() + sent, line.size() - sent, seconds);
}
