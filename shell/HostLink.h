#pragma once

#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <functional>

// The host the control application belongs to: the command channel links to
// the host's messenger window at the start, or when a later start hands its
// host over, and whoever watches the host's process hears of each new host.
// Used on the user-interface thread only.
namespace vsm::shell {

// The hand-over block of a host: its messenger window, big-endian.
constexpr uint32_t kHostBlockSize = 4;

// Called with each host the channel linked to; an empty function removes it.
using HostLinkedListener = std::function<void(platform::WindowHandle host)>;
void SetHostLinkedListener(HostLinkedListener listener);

// Links the command channel to the host's window and announces this
// program's messenger window to it. False, changing nothing, when the window
// does not exist or there is no messenger.
bool LinkToHost(platform::WindowHandle host);

// The same for a hand-over block; false for another tag or a short block.
bool LinkToHandedOverHost(const platform::CopyData& block);

} // namespace vsm::shell
