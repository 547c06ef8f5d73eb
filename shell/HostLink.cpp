/*
 * Points the command channel at a host's messenger window, then tells one process-wide listener
 * which host that is. A handed-over block is checked, decoded to a window handle and sent down the
 * same path as a direct link.
 */
#include "shell/HostLink.h"

#include "channel/IMessenger.h"
#include "foundation/BigEndian.h"
#include "platform/window/Window.h"
#include "shell/StartUp.h"

#include <utility>

namespace vsm::shell {
namespace {

HostLinkedListener& Listener() {
    static HostLinkedListener listener;
    return listener;
}

} // namespace

void SetHostLinkedListener(HostLinkedListener listener) {
    Listener() = std::move(listener);
}

bool LinkToHost(platform::WindowHandle host) {
    IMessenger* messenger = IMessenger::GetMessenger();
    // A window that is gone would cut the link to the present host.
    if (!messenger || host == 0 || !platform::isWindow(host))
        return false;
    messenger->SetRemoteWnd(host);
    messenger->RegisterLocalWnd();
    if (Listener())
        Listener()(host);
    return true;
}

bool LinkToHandedOverHost(const platform::CopyData& block) {
    // The size is checked before the four-byte read; a longer block passes and its tail is
    // ignored.
    if (block.tag != VC_COPYDATA_HOST || block.size < kHostBlockSize || !block.data)
        return false;
    return LinkToHost(be::Get32(static_cast<const uint8_t*>(block.data)));
}

} // namespace vsm::shell
