#pragma once

#include "platform/window/WindowTypes.h"

#include <memory>
#include <string>
#include <vector>

// A peer window of this thread that the messenger sends to: it keeps the bytes
// of every block it receives, as they went over the wire.
class BlockRecorder {
public:
    BlockRecorder();
    ~BlockRecorder();
    BlockRecorder(const BlockRecorder&) = delete;
    BlockRecorder& operator=(const BlockRecorder&) = delete;

    vsm::platform::WindowHandle Window() const { return m_window; }
    std::vector<std::string>& Blocks() { return m_blocks; }

private:
    vsm::platform::WindowHandle m_window = 0;
    std::vector<std::string> m_blocks;
};

struct CVsmMsg;

// The block the bytes become, rebuilt as the messenger rebuilds a received
// one; the caller frees it (or hands it to an Initialize). Throws when the
// bytes are no block.
CVsmMsg* ReadWire(const std::string& wire);

// A new empty spool file in the user's private temporary folder.
std::string MakePrivateSpool();
