/*
 * Keeps each WM_COPYDATA block a window receives and answers it with a scripted result. OnMessage
 * stores the block, runs the hook, then looks up the answer; m_mutex guards the blocks, answers
 * and hook, which other threads may read or set meanwhile.
 */
#include "tests/support/RecordingPeerWindow.h"

#include "foundation/LittleEndian.h"
#include "platform/window/Window.h"

namespace vsm::test {

namespace wnd = vsm::platform;

RecordingPeerWindow::RecordingPeerWindow() {
    m_window =
        wnd::createWindow("", [this](wnd::WindowHandle, uint32_t message, wnd::WParam,
                                     wnd::LParam lParam) { return OnMessage(message, lParam); });
}

RecordingPeerWindow::~RecordingPeerWindow() {
    if (m_window)
        wnd::destroyWindow(m_window);
}

void RecordingPeerWindow::answer(int32_t code, int32_t result) {
    std::lock_guard lock(m_mutex);
    m_answers[code] = result;
}

void RecordingPeerWindow::beforeAnswering(std::function<void(int32_t code)> hook) {
    std::lock_guard lock(m_mutex);
    m_beforeAnswering = std::move(hook);
}

std::vector<std::vector<uint8_t>> RecordingPeerWindow::blocks() const {
    std::lock_guard lock(m_mutex);
    return m_blocks;
}

std::vector<int32_t> RecordingPeerWindow::codes() const {
    std::lock_guard lock(m_mutex);
    std::vector<int32_t> codes;
    // The code is the block's first four bytes, little-endian: 90 01 00 00 gives 400. A shorter
    // block yields -1, so codes and blocks keep the same positions.
    for (const auto& block : m_blocks)
        codes.push_back(block.size() >= 4 ? static_cast<int32_t>(le::Get32(block.data())) : -1);
    return codes;
}

void RecordingPeerWindow::clear() {
    std::lock_guard lock(m_mutex);
    m_blocks.clear();
}

wnd::MessageResult RecordingPeerWindow::OnMessage(uint32_t message, wnd::LParam lParam) {
    if (message != wnd::WM_COPYDATA)
        return 0;
    const auto* copy = reinterpret_cast<const wnd::CopyData*>(lParam);
    std::vector<uint8_t> block = copy ? wnd::copyDataBytes(*copy) : std::vector<uint8_t>();
    const int32_t code = block.size() >= 4 ? static_cast<int32_t>(le::Get32(block.data())) : -1;
    std::function<void(int32_t)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
        // The hook is copied out and called with the lock released, so that it may itself call
        // answer or blocks; the mutex is not recursive.
        hook = m_beforeAnswering;
    }
    if (hook)
        hook(code);
    std::lock_guard lock(m_mutex);
    if (code == -1)
        return 0;
    // Looked up after the hook has run, so an answer set by the hook applies to this very block.
    const auto answer = m_answers.find(code);
    return answer == m_answers.end() ? 0 : answer->second;
}

} // namespace vsm::test
