/*
 * Works out the user's folders from environment variables, with fallbacks, and creates and checks
 * each one before returning its path. The public functions all end in ensurePrivateFolder, so a
 * caller gets a folder that passed or an exception. Nothing is cached: each call reads the
 * environment and checks again.
 */
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vsm::platform {
namespace {

// Unset and empty both come back empty, so a variable set to nothing takes the fallback.
std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string userHome() {
    std::string home = envOrEmpty("HOME");
    if (!home.empty())
        return home;
    if (const passwd* entry = getpwuid(getuid()))
        return entry->pw_dir;
    return "/tmp";
}

void makeFolders(const std::string& path, mode_t mode) {
    // Makes each prefix in turn: "/a/b" gives "/a" at pos 2 and "/a/b" at pos 4. Starting at 1
    // skips the leading slash, which would give an empty prefix.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string prefix = path.substr(0, pos);
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "mkdir " + prefix);
    }
}

} // namespace

void ensurePrivateFolder(const std::string& path) {
    makeFolders(path, 0700);
    struct stat info {};
    // lstat does not follow a symbolic link in the last component, so a link there is refused even
    // when it leads to a folder of the user's.
    if (lstat(path.c_str(), &info) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + path);
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        throw std::system_error(EPERM, std::generic_category(), "not a private folder: " + path);
    // An existing folder may be wider than 0700: 0755 & 077 is 055, so it is narrowed.
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + path);
}

std::string vesmarHome() {
    std::string home = envOrEmpty("VESMAR_HOME");
    if (home.empty()) {
        const std::string config = envOrEmpty("XDG_CONFIG_HOME");
        home = (config.empty() ? userHome() + "/.config" : config) + "/vesmar";
    }
    ensurePrivateFolder(home);
    return home;
}

std::string privateTempFolder() {
    const std::string folder = vesmarHome() + "/tmp";
    ensurePrivateFolder(folder);
    return folder;
}

std::string stateFolder() {
    std::string folder;
    if (const std::string home = envOrEmpty("VESMAR_HOME"); !home.empty()) {
        folder = home + "/state";
    } else {
        const std::string state = envOrEmpty("XDG_STATE_HOME");
        folder = (state.empty() ? userHome() + "/.local/state" : state) + "/vesmar";
    }
    ensurePrivateFolder(folder);
    return folder;
}

std::string runtimeFolder() {
    const std::string runtime = envOrEmpty("XDG_RUNTIME_DIR");
    // The user id keeps users apart in the shared /tmp; a folder of that name owned by someone
    // else makes the check throw.
    const std::string folder =
        runtime.empty() ? "/tmp/vesmar-" + std::to_string(static_cast<unsigned>(getuid()))
                        : runtime + "/vesmar";
    ensurePrivateFolder(folder);
    return folder;
}

} // namespace vsm::platform
