/*
 * Reads a socket through a fixed buffer whose unread bytes lie between m_begin and m_end.
 * readExact waits and uses up buffered bytes before reading more. takeArrived only appends what is
 * there, so that peek can look at it before readExact consumes it.
 */
#include "platform/window/ConnectionReader.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace vsm::platform::processLink {

bool ConnectionReader::readExact(void* target, size_t size) {
    auto* out = static_cast<uint8_t*>(target);
    for (;;) {
        const size_t taken = std::min(size, buffered());
        if (taken > 0) {
            std::memcpy(out, m_buffer + m_begin, taken);
            m_begin += taken;
            out += taken;
            size -= taken;
        }
        if (size == 0)
            return true;
        // The buffer is empty here: 10,000 bytes wanted with 100 buffered leave 9,900, which skip
        // the 8,192-byte buffer.
        if (size >= sizeof m_buffer)
            return readFull(m_fd, out, size) == static_cast<ssize_t>(size);
        const ssize_t got =
            retryOnInterrupt([&] { return ::read(m_fd, m_buffer, sizeof m_buffer); });
        if (got <= 0)
            return false;
        m_begin = 0;
        m_end = static_cast<size_t>(got);
    }
}

ssize_t ConnectionReader::takeArrived() {
    if (m_begin > 0) {
        std::memmove(m_buffer, m_buffer + m_begin, buffered());
        m_end -= m_begin;
        m_begin = 0;
    }
    // With no room left, recv would be asked for 0 bytes and its 0 would look like the
    // connection's end.
    if (m_end == sizeof m_buffer) {
        errno = ENOBUFS;
        return -1;
    }
    const ssize_t got = retryOnInterrupt(
        [&] { return ::recv(m_fd, m_buffer + m_end, sizeof m_buffer - m_end, MSG_DONTWAIT); });
    if (got > 0)
        m_end += static_cast<size_t>(got);
    return got;
}

bool ConnectionReader::peek(void* target, size_t size) const {
    if (buffered() < size)
        return false;
    std::memcpy(target, m_buffer + m_begin, size);
    return true;
}

} // namespace vsm::platform::processLink
