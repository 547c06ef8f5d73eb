#include "commands/SpoolPathCheck.h"

#include "platform/UserFolders.h"

#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path with every link resolved; empty when it cannot be resolved.
std::string Resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

} // namespace

bool IsPrivateSpoolPath(const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX)
        return false;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISREG(link.st_mode) || link.st_uid != ::getuid())
        return false;
    std::string folder;
    try {
        folder = Resolved(vsm::platform::privateTempFolder());
    } catch (const std::exception&) {
        return false;
    }
    const std::string file = Resolved(path);
    if (folder.empty() || file.size() <= folder.size() + 1 ||
        file.compare(0, folder.size() + 1, folder + "/") != 0)
        return false;
    // The file the resolved path names must be the one checked above.
    struct stat target {};
    return ::stat(file.c_str(), &target) == 0 && target.st_dev == link.st_dev &&
           target.st_ino == link.st_ino;
}
