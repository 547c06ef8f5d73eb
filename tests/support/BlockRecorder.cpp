/*
 * Gives tests the receiving end of the messenger: a window whose procedure stores the bytes of
 * each WM_COPYDATA message, and helpers that turn such bytes back into a block or create a spool
 * file. The messenger's remote window is this one from the constructor on, until the destructor
 * resets it to 0.
 */
#include "tests/support/BlockRecorder.h"

#include "channel/IMessenger.h"
#include "channel/MsgBlockReader.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"
#include "platform/window/Window.h"

#include <stdexcept>
#include <unistd.h>

namespace wnd = vsm::platform;

BlockRecorder::BlockRecorder() {
    m_window = wnd::createWindow("", [this](wnd::WindowHandle self, uint32_t message,
                                            wnd::WParam wParam, wnd::LParam lParam) {
        if (message == wnd::WM_COPYDATA) {
            const auto bytes = wnd::copyDataBytes(*reinterpret_cast<const wnd::CopyData*>(lParam));
            // The copy goes by length, so zero bytes inside a block are kept.
            m_blocks.emplace_back(bytes.begin(), bytes.end());
            return wnd::MessageResult{0};
        }
        return wnd::defaultWindowProc(self, message, wParam, lParam);
    });
    if (!m_window)
        throw std::runtime_error("recorder window");
    IMessenger::CreateMessenger()->SetRemoteWnd(m_window);
}

BlockRecorder::~BlockRecorder() {
    // Reset first, so that the messenger is not left with the handle of a destroyed window.
    IMessenger::GetMessenger()->SetRemoteWnd(0);
    wnd::destroyWindow(m_window);
}

CVsmMsg* ReadWire(const std::string& wire) {
    std::string reason;
    CVsmMsg* block = vsm::msgblock::ReadReceivedMsg(wire.data(), wire.size(), reason);
    if (!block)
        throw std::runtime_error("unreadable block: " + reason);
    return block;
}

std::string MakePrivateSpool() {
    std::string path;
    if (!wnd::createUniqueFile(wnd::privateTempFolder(), "spool", ".vsm", path).valid())
        throw std::runtime_error("no spool file");
    return path;
}
