#pragma once

#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vsm::test {

// The other process's end of the command channel, as far as a test needs it: a
// window, owned by the thread that makes it, that keeps the bytes of every
// WM_COPYDATA it gets (the message blocks, payload after the fixed part) and
// answers with the result scripted for the block's code (0 unless told).
// Set it as the messenger's remote window.
class RecordingPeerWindow {
public:
    RecordingPeerWindow();
    ~RecordingPeerWindow();
    RecordingPeerWindow(const RecordingPeerWindow&) = delete;
    RecordingPeerWindow& operator=(const RecordingPeerWindow&) = delete;

    platform::WindowHandle handle() const { return m_window; }

    // Blocks of this code are answered with result from now on.
    void answer(int32_t code, int32_t result);
    // Runs on the window's thread for each block received, before it is
    // answered: what the control application does before its answer.
    void beforeAnswering(std::function<void(int32_t code)> hook);

    // The blocks received so far, oldest first.
    std::vector<std::vector<uint8_t>> blocks() const;
    // The codes of the blocks received so far.
    std::vector<int32_t> codes() const;
    void clear();

private:
    platform::MessageResult OnMessage(uint32_t message, platform::LParam lParam);

    platform::WindowHandle m_window = 0;
    mutable std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_blocks;
    std::map<int32_t, int32_t> m_answers;
    std::function<void(int32_t code)> m_beforeAnswering;
};

} // namespace vsm::test
