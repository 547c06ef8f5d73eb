#pragma once

// What the messenger's tests share: a main window that counts its closes, and
// the message loop of a peer process's end of the channel.
#include "channel/IMessenger.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"

namespace vsm::test {

// The process's main window while it lives, counting the WM_CLOSE it is sent.
class CountingMainFrame {
public:
    CountingMainFrame()
        : m_frame(platform::createWindow("",
                                         [this](platform::WindowHandle, uint32_t message,
                                                platform::WParam,
                                                platform::LParam) -> platform::MessageResult {
                                             m_closes += message == platform::WM_CLOSE;
                                             return 0;
                                         })) {
        platform::setMainWindow(m_frame);
    }
    ~CountingMainFrame() { platform::destroyWindow(m_frame); }
    CountingMainFrame(const CountingMainFrame&) = delete;
    CountingMainFrame& operator=(const CountingMainFrame&) = delete;

    platform::WindowHandle handle() const { return m_frame; }
    int closes() const { return m_closes; }

private:
    int m_closes = 0;
    platform::WindowHandle m_frame;
};

// A child process's end of the channel: registers with the remote window,
// handles messages until told to quit, then deletes the messenger.
inline int ServePeer(IMessenger& messenger, VsmWindowHandle remote) {
    messenger.SetRemoteWnd(remote);
    messenger.RegisterLocalWnd();
    platform::Message message;
    while (platform::getMessage(message))
        platform::dispatchMessage(message);
    IMessenger::Delete();
    return 0;
}

} // namespace vsm::test
