/*
 * One path loops until every part is sent and may block; the other makes a single attempt at a
 * reply and shuts the connection down unless the whole frame goes out at once.
 */
#include "platform/window/LinkIo.h"

#include "platform/Files.h"
#include "platform/window/LinkFrame.h"

#include <sys/socket.h>

namespace vsm::platform::processLink {

// The socket's own write-all: sendmsg gathers the parts and, unlike write,
// can be told not to raise SIGPIPE when the peer has gone.
bool writeAll(int fd, iovec* parts, int count) {
    while (count > 0) {
        msghdr header{};
        header.msg_iov = parts;
        header.msg_iovlen = static_cast<size_t>(count);
        ssize_t put = retryOnInterrupt([&] { return ::sendmsg(fd, &header, MSG_NOSIGNAL); });
        if (put <= 0)
            return false;
        // Drops the parts sent in full, then trims the next: with parts of 56 and 100 bytes and
        // put = 80, 24 remain after the first, so the second starts 24 bytes in with 76 left. The
        // caller's array is changed on the way.
        while (count > 0 && static_cast<size_t>(put) >= parts->iov_len) {
            put -= static_cast<ssize_t>(parts->iov_len);
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + put;
            parts->iov_len -= static_cast<size_t>(put);
        }
    }
    return true;
}

bool writeReply(int fd, uint32_t status, MessageResult result) {
    LinkReply frame{kLinkReplyMagic, status, static_cast<int64_t>(result)};
    iovec part{&frame, sizeof frame};
    return writeAll(fd, &part, 1);
}

bool writeReplyWithoutWaiting(int fd, uint32_t status, MessageResult result) {
    const LinkReply frame{kLinkReplyMagic, status, static_cast<int64_t>(result)};
    const ssize_t put = retryOnInterrupt(
        [&] { return ::send(fd, &frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT); });
    // A frame sent only in part counts as a failure too, since the peer could not tell where the
    // next one starts.
    if (put == static_cast<ssize_t>(sizeof frame))
        return true;
    ::shutdown(fd, SHUT_RDWR);
    return false;
}

} // namespace vsm::platform::processLink
