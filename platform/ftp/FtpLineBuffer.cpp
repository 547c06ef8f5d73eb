/*
 * Splits the received byte stream into CR LF lines over one fixed heap buffer, whose unread bytes
 * always start at its front, and calls the receiver only when no line feed is buffered.
 */
#include "platform/ftp/FtpLineBuffer.h"

#include "platform/net/TcpSocket.h"

#include <algorithm>
#include <cstring>
#include <poll.h>

namespace vsm::platform {

FtpLineBuffer::FtpLineBuffer() : m_bytes(new uint8_t[kCapacity]) {}

bool FtpLineBuffer::HasUnreadBytes(int fd) const {
    return m_buffered > 0 || (fd >= 0 && waitReady(fd, POLLIN, 0, -1) == 0);
}

FtpLineBuffer::Result FtpLineBuffer::ReadLine(char* out, size_t size, const Receiver& receive,
                                              size_t& length) {
    uint8_t* const bytes = m_bytes.get();
    // Bytes before searched are known to hold no line feed, so each pass scans only what the last
    // receive added.
    size_t searched = 0;
    for (;;) {
        const auto* feed =
            static_cast<const uint8_t*>(std::memchr(bytes + searched, '\n', m_buffered - searched));
        if (feed) {
            const size_t end = static_cast<size_t>(feed - bytes) + 1;
            if (end < 2 || bytes[end - 2] != '\r')
                return Result::BadLineEnd;
            // With size 5, "220 Hi\r\n" gives end 8 and take 4: out gets "220 " and length is 8,
            // which tells the caller of the cut.
            const size_t take = std::min(size - 1, end - 2);
            std::memcpy(out, bytes, take);
            out[take] = '\0';
            std::memmove(bytes, bytes + end, m_buffered - end);
            m_buffered -= end;
            length = end;
            return Result::Line;
        }
        searched = m_buffered;
        if (m_buffered == kCapacity)
            return Result::TooLong;
        const ssize_t got = receive(bytes + m_buffered, kCapacity - m_buffered);
        if (got <= 0)
            return Result::Closed;
        m_buffered += static_cast<size_t>(got);
    }
}

} // namespace vsm::platform
