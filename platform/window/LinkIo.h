#pragma once

#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <sys/uio.h>

// Writing frames to a link socket.
namespace vsm::platform::processLink {

// Writes every part, gathered; false once the peer has gone. Never raises
// SIGPIPE.
bool writeAll(int fd, iovec* parts, int count);

// Writes the answer to a request, waiting for room.
bool writeReply(int fd, uint32_t status, MessageResult result);

// Writes the answer from a window's own thread, which must never wait on a
// client: one that follows the exchange has read every earlier answer, so a
// socket without room for this one belongs to one that does not, and its
// connection is shut instead.
bool writeReplyWithoutWaiting(int fd, uint32_t status, MessageResult result);

} // namespace vsm::platform::processLink
