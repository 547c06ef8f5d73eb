#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace vsm::platform {

// What the file system says of a path, following symbolic links; times in
// whole seconds since 1970 (UTC).
struct FileStatus {
    bool isRegularFile = false;
    bool isFolder = false;
    uint64_t size = 0;
    std::time_t modificationTime = 0;
};

// Nothing when nothing exists at the path (or it cannot be asked).
std::optional<FileStatus> fileStatus(const std::string& path);

// Sets the file's last-modification time and keeps its last-access time. The
// file system keeps no settable creation time here. False when it cannot be set.
bool setFileModificationTime(const std::string& path, std::time_t when);

} // namespace vsm::platform
