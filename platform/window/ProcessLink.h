#pragma once

#include "platform/window/WindowDirectory.h"
#include "platform/window/WindowTypes.h"

#include <optional>
#include <string>

// Messages between the user's processes travel over Unix stream sockets: each
// process listens on one socket in the runtime folder; a sender connects to the
// socket named in the target window's entry. Both ends check that the other runs
// as the same user (SO_PEERCRED); the sender also checks that the listener is the
// process the entry names.
namespace vsm::platform::processLink {

// The link's threads run until the link ends (endLink, or the process's exit);
// their names begin with this text.
inline constexpr char kThreadNamePrefix[] = "vsm-link";
inline constexpr char kListenerThreadName[] = "vsm-link";
inline constexpr char kServeThreadName[] = "vsm-link-serve";

// The socket this process listens on, started on first use; empty when it
// cannot listen.
std::string listenerPath();

// Ends the link: the socket is closed and removed, the connections being
// served end and the link's threads are joined. Afterwards no window of this
// process can be reached from another, and none can be made. Runs by itself
// when the process exits.
void endLink();

// Sends (post false) or posts a message to a window of another process. For a
// send, waits for the answer while running the sends addressed to the calling
// thread's windows, up to the deadline (in steadyMilliseconds; -1: none).
// Empty when the window or its process is gone, or no answer came in time.
std::optional<MessageResult> deliver(const WindowEntry& target, const Message& message, bool post,
                                     int64_t deadline = -1);

} // namespace vsm::platform::processLink
