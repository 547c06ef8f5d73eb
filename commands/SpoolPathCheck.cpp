/*
 * Accepts a spool path only for a plain file in the private temp folder that the current user
 * owns.
 */
#include "commands/SpoolPathCheck.h"

#include "platform/Files.h"
#include "platform/UserFolders.h"

#include <exception>
#include <sys/stat.h>
#include <unistd.h>

bool IsPrivateSpoolPath(const std::string& path) {
    std::string folder;
    try {
        folder = vsm::platform::privateTempFolder();
    } catch (const std::exception&) {
        return false;
    }
    if (!vsm::platform::isPlainFileInside(path, folder))
        return false;
    // lstat does not follow a symbolic link, so the owner compared is the link's own.
    struct stat link {};
    return ::lstat(path.c_str(), &link) == 0 && link.st_uid == ::getuid();
}
