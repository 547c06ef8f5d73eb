#pragma once

#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vsm::platform {

// What the user's runtime folder records of one window: its process (id and start
// time, so a recycled process id does not pass for it), the socket its process
// listens on, and its title.
struct WindowEntry {
    WindowHandle handle = 0;
    int32_t pid = 0;
    uint64_t startTime = 0;
    std::string socket;
    std::string title;
};

// The entries of every window of the user's processes, one file per window in
// "windows" under the runtime folder (private to the user). Entries of processes
// that have ended are ignored and removed with their sockets when met.
namespace windowDirectory {

// Records a new window of this process under a fresh handle; 0 on failure.
WindowHandle publish(const std::string& title, const std::string& socketPath);
void withdraw(WindowHandle window);
// The entry of a window whose process still runs.
std::optional<WindowEntry> lookup(WindowHandle window);
// A live window of that title (not empty); 0 when none.
WindowHandle findByTitle(const std::string& title);
// The same among the windows whose entry accept takes (a window of a given
// process, say).
WindowHandle findByTitle(const std::string& title,
                         const std::function<bool(const WindowEntry&)>& accept);

// The start time of a running process (clock ticks since boot), 0 when none runs.
uint64_t processStartTime(int32_t pid);
uint64_t ownStartTime();

} // namespace windowDirectory
} // namespace vsm::platform
