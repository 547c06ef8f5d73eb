#include "shell/windows/WindowedStart.h"

#include "platform/window/Window.h"
#include "shell/StartUp.h"

namespace vsm::shell {

bool HandOverToRunningCopy(const CCommandLineInfoEx& line) {
    platform::WindowHandle copy = 0;
    for (const std::string& title : kRunningCopyTitles)
        if ((copy = platform::findWindow(title)) != 0)
            break;
    if (copy == 0)
        return false;
    // The copy takes it whether or not it accepts it; this start ends.
    if (const std::optional<HandOverBlock> block = BuildHandOver(line)) {
        platform::CopyData data;
        data.tag = block->tag;
        data.size = static_cast<uint32_t>(block->bytes.size());
        data.data = block->bytes.data();
        platform::sendMessage(copy, platform::WM_COPYDATA, 0,
                              reinterpret_cast<platform::LParam>(&data));
    }
    return true;
}

} // namespace vsm::shell
