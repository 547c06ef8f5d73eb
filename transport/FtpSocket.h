#pragma once

#include "platform/ftp/FtpLineBuffer.h"
#include "platform/net/TcpSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One TCP connection of the media-server client, control or data. A data piece
// is sent or received at once and waits for readiness, at most the seconds it
// is given, only when the socket would block; a reply line always waits first.
// Reply lines come out of a 32,768-byte buffer that lives as long as the
// object. Socket failures and time-outs raise CFtpBareFailure, a call without
// a socket CFtpFailure "dead socket"; a wait ended through the stop descriptor
// raises CFtpFailure "Transfer cancelled".
class CFtpSocket {
public:
    CFtpSocket() = default;
    CFtpSocket(const CFtpSocket&) = delete;
    CFtpSocket& operator=(const CFtpSocket&) = delete;

    // The IPv4 address (network order) of a host name or dotted address.
    static uint32_t MakeAddress(const std::string& host);

    // Connects to the address (network order) and port within the time-out.
    void Connect(uint32_t address, uint16_t port, int32_t timeoutSeconds);
    void Close();

    // A descriptor whose readability ends every wait of this socket: another
    // thread's way to stop a blocked transfer. -1: none.
    void SetStopDescriptor(int stopFd) { m_stopFd = stopFd; }

    // One data piece: the count the socket accepted, after waiting only when
    // it would accept nothing. More pieces are taken to follow: the system may
    // hold a partial segment until Flush or Close.
    size_t Send(const void* bytes, size_t count, int32_t seconds);
    // Sends at once whatever Send left held.
    void Flush();
    // One data piece: the count received, 0 when the peer closed; waits only
    // when nothing has arrived.
    size_t Receive(void* buffer, size_t room, int32_t seconds);
    // The next reply line (see FtpLineBuffer) within the time-out. Raises
    // CFtpFailure "super dawg!" when the peer closes first or the line does not
    // fit the buffer, and "double dawg!" for a line feed without a carriage
    // return.
    size_t ReadLine(char* buffer, size_t size, int32_t seconds);
    // The same by a deadline of the steady clock (vsm::platform::deadlineAfter),
    // so that several lines share one limit; once it has passed nothing more
    // is received, even what is already waiting.
    size_t ReadLineBy(char* buffer, size_t size, int64_t deadline);
    // Whether bytes have arrived that no line has taken yet, buffered or
    // waiting in the socket (a close by the peer counts).
    bool HasUnreadBytes() const;
    // The text and CR LF, completely.
    void WriteLine(const std::string& text, int32_t seconds);

private:
    size_t WaitThenSend(const void* bytes, size_t count, int32_t seconds);
    size_t WaitThenReceive(void* buffer, size_t room, int milliseconds);
    void RequireSocket() const;
    void Wait(short events, int32_t seconds) const;
    void WaitWithin(short events, int milliseconds) const;

    vsm::platform::TcpSocket m_socket;
    vsm::platform::FtpLineBuffer m_lines;
    int m_stopFd = -1;
};

// Seconds of a network preference as a poll time-out in milliseconds.
int SecondsToPollMilliseconds(int64_t seconds);
