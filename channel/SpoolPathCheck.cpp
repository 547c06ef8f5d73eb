/*
 * Resolves a path against the private temporary folder, returning empty for a refusal, which the
 * yes-or-no check tests.
 */
#include "channel/SpoolPathCheck.h"

#include "platform/Files.h"
#include "platform/UserFolders.h"

#include <exception>
#include <sys/stat.h>
#include <unistd.h>

std::string PrivateSpoolPath(const std::string& path) {
    std::string folder;
    try {
        folder = vsm::platform::privateTempFolder();
    } catch (const std::exception&) {
        return {};
    }
    std::string file = vsm::platform::plainFileInside(path, folder);
    struct stat entry {};
    // lstat, so the entry itself must be the user's, not a link's target.
    if (file.empty() || ::lstat(file.c_str(), &entry) != 0 || entry.st_uid != ::getuid())
        return {};
    return file;
}

bool IsPrivateSpoolPath(const std::string& path) {
    return !PrivateSpoolPath(path).empty();
}
