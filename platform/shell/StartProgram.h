#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vsm::platform {

// A program started by startProgram: its process id and start time (clock
// ticks since boot), which together tell it apart from a later process that
// gets the same id.
struct StartedProgram {
    int32_t pid = 0;
    uint64_t startTime = 0;
};

// True when path is absolute and names a regular file the user may execute
// (links followed).
bool isExecutableFile(const std::string& path);

// Starts the executable at path with the argument vector (its first element
// is the name the program sees as its own) and this process's environment: no
// shell, no search of PATH. The program inherits only descriptors 0 to 2, an
// empty signal mask and default signal actions. It is started through a short-
// lived intermediate process, so it is not this process's child and leaves no
// zombie behind however long it runs. Returns nothing, with errno set, when
// the program could not be started.
std::optional<StartedProgram> startProgram(const std::string& path,
                                           const std::vector<std::string>& arguments);

} // namespace vsm::platform
