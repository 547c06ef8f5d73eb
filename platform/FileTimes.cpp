/*
 * Reads and sets a file's metadata by path; an empty path is refused before any system call.
 */
#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vsm::platform {

std::optional<FileStatus> fileStatus(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    FileStatus status;
    status.isRegularFile = S_ISREG(info.st_mode);
    status.isFolder = S_ISDIR(info.st_mode);
    status.size = static_cast<uint64_t>(info.st_size);
    status.modificationTime = info.st_mtim.tv_sec;
    return status;
}

bool setFileModificationTime(const std::string& path, std::time_t when) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    return !path.empty() && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

} // namespace vsm::platform
