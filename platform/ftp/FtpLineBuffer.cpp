#include "platform/ftp/FtpLineBuffer.h"

#include <algorithm>
#include <cstring>

namespace vsm::platform {

FtpLineBuffer::FtpLineBuffer() : m_bytes(new uint8_t[kCapacity]) {}

FtpLineBuffer::Result FtpLineBuffer::ReadLine(char* out, size_t size, const Receiver& receive,
                                              size_t& length) {
    uint8_t* const bytes = m_bytes.get();
    // Bytes of the current line already handed over or dropped because the
    // buffer filled before its line feed.
    size_t copied = 0;
    size_t dropped = 0;
    size_t searched = 0;
    const auto copyOut = [&](size_t count) {
        const size_t room = size - 1 - std::min(size - 1, copied);
        const size_t take = std::min(room, count);
        std::memcpy(out + copied, bytes, take);
        copied += take;
    };
    for (;;) {
        const auto* feed =
            static_cast<const uint8_t*>(std::memchr(bytes + searched, '\n', m_buffered - searched));
        if (feed) {
            const size_t end = static_cast<size_t>(feed - bytes) + 1;
            if (end < 2 || bytes[end - 2] != '\r')
                return Result::BadLineEnd;
            copyOut(end - 2);
            out[std::min(copied, size - 1)] = '\0';
            std::memmove(bytes, bytes + end, m_buffered - end);
            m_buffered -= end;
            length = dropped + end;
            return Result::Line;
        }
        searched = m_buffered;
        if (m_buffered == kCapacity) {
            // No line feed in a full buffer: hand over what fits and keep only
            // the last byte, which may be the carriage return of the line end.
            copyOut(m_buffered - 1);
            dropped += m_buffered - 1;
            bytes[0] = bytes[m_buffered - 1];
            m_buffered = 1;
            searched = 1;
        }
        const ssize_t got = receive(bytes + m_buffered, kCapacity - m_buffered);
        if (got <= 0)
            return Result::Closed;
        m_buffered += static_cast<size_t>(got);
    }
}

} // namespace vsm::platform
