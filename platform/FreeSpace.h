#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vsm::platform {

// Bytes an ordinary user may still write on the file system that holds the
// path: the blocks available to unprivileged users (root's reserve does not
// count) times the fragment size. A path not made yet asks its nearest existing
// folder. 0 for an empty path and when nothing along the path can be asked.
uint64_t freeDiskSpace(const std::string& path);

// Replaces the file system's figures, so that tests can script a full disk:
// while a probe is set, freeDiskSpace returns its answer for the path. An empty
// probe restores the real figures.
using FreeSpaceProbe = std::function<uint64_t(const std::string& path)>;
void setFreeSpaceProbe(FreeSpaceProbe probe);

} // namespace vsm::platform
