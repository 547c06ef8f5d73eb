#pragma once

#include "commands/VsmServicesCmd.h"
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

// The command a received block becomes: rebuilt as the messenger rebuilds it,
// made from its code and initialised from it. Null when there is no command for
// the code; an exception from Initialize passes.
std::unique_ptr<CVsmServicesCmd> ReceiveBlock(const std::string& wire);

// A new empty spool file in the user's private temporary folder.
std::string MakePrivateSpool();
