#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace vsm::platform {

// Assembles the CR LF-terminated reply lines of an FTP-style control
// connection. Bytes that arrive after a line stay buffered for the next read,
// so two replies in one packet are both seen. A line that does not fit the
// buffer fails the read: a peer that never ends its line cannot keep the
// reader reading.
class FtpLineBuffer {
public:
    static constexpr size_t kCapacity = 32768;
    // Fills the room it is given: the count, 0 when the peer closed, below 0
    // on failure. It may throw; the buffer stays consistent.
    using Receiver = std::function<ssize_t(uint8_t* room, size_t size)>;

    enum class Result {
        Line,       // a line was delivered
        Closed,     // the peer closed (or the receiver gave nothing) before a line feed
        BadLineEnd, // a line feed without a carriage return before it
        TooLong,    // the buffer filled without a line feed
    };

    FtpLineBuffer();

    // The next line without CR LF as a zero-terminated text cut to size - 1
    // bytes; length is the line's full length with CR LF. size must be at
    // least 1.
    Result ReadLine(char* out, size_t size, const Receiver& receive, size_t& length);
    // Whether bytes have arrived that no line has taken yet: buffered here,
    // or waiting on the connection's descriptor (a close by the peer counts).
    bool HasUnreadBytes(int fd) const;

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_buffered = 0;
};

} // namespace vsm::platform
