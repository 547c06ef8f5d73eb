/*
 * Finds the shared module beside the running program, checks its file, loads it and passes the
 * command line and termination signals to its entry function. RunWindowsModule takes these steps
 * in order, and a step that fails leaves its reason as text. On success the entry's return value
 * is the result; otherwise the reason goes to standard error and the caller gets the StartFailed
 * status.
 */
#include "shell/WindowsModule.h"

#include "platform/Files.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessOutput.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::shell {
namespace {

// "/opt/x/app" gives "/opt/x"; a bare "app" has no slash and gives ".", the current folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

std::string WindowsModulePath(const std::string& programPath) {
    return FolderOf(programPath) + "/" + VSM_WINDOWS_MODULE_NAME;
}

const char* WindowsModuleRefusal(const std::string& modulePath, const std::string& programPath) {
    struct stat program {};
    struct stat module {};
    if (::stat(programPath.c_str(), &program) != 0)
        return "the program's own file cannot be read";
    // lstat looks at a link itself and not at its target, so the owner and mode compared below
    // belong to the entry at this very path.
    if (::lstat(modulePath.c_str(), &module) != 0)
        return "it is missing";
    if (platform::plainFileInside(modulePath, FolderOf(programPath)).empty())
        return "it is not a plain file in the program's folder";
    if (module.st_uid != program.st_uid && module.st_uid != 0)
        return "another user owns it";
    if ((module.st_mode & S_IWOTH) && !(program.st_mode & S_IWOTH))
        return "anyone may write it";
    // Module mode 0775 beside program mode 0755 is refused; with 0775 on both, the two files must
    // also have the same group.
    if ((module.st_mode & S_IWGRP) &&
        (!(program.st_mode & S_IWGRP) || module.st_gid != program.st_gid))
        return "a group may write it";
    return nullptr;
}

int RunWindowsModule(int& argc, char** argv, TerminationSignals& termination) {
    const std::string program = platform::executablePath();
    const std::string path = WindowsModulePath(program);
    std::string why;
    // Must come before dlopen, which already runs the module's initialisers.
    if (const char* refused = WindowsModuleRefusal(path, program)) {
        why = refused;
    } else {
        // Kept loaded to the end: Qt's code does not unload cleanly.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (const auto entry =
                    reinterpret_cast<WindowsModuleEntry>(::dlsym(module, kWindowsModuleEntryName)))
                return entry(&argc, argv, &termination);
            why = "it has no entry";
        } else {
            // dlerror may return null, and a std::string must not be built from null.
            const char* error = ::dlerror();
            why = error ? error : "it cannot be loaded";
        }
    }
    HeadlessOutput(STDERR_FILENO)
        .Line("error", "the windows cannot be shown: their module " + path + " is not loaded (" +
                           why + "); --headless runs without them");
    return static_cast<int>(ExitStatus::StartFailed);
}

} // namespace vsm::shell
