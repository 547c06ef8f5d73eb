#include "codec/LazyMessageBox.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace vsm::codec {

namespace {

using ShowMessage = int (*)(const char*);

// Without Qt Widgets in the process there is no widgets application, so the
// module (which would load Qt) is not needed.
bool QtWidgetsLoaded() {
    void* widgets = dlopen(QUIB_QT_WIDGETS_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (!widgets)
        return false;
    dlclose(widgets);
    return true;
}

// The window module runs as the plug-in's own code in the host's process: it
// is loaded only as a plain file (not a link) that no one who cannot change
// the plug-in could have changed: owned by the plug-in's owner or root, and
// writable by no group or others the plug-in is not.
bool AsClosedAsThePlugIn(const std::string& module, const std::string& plugIn) {
    struct stat plug {};
    struct stat window {};
    if (::stat(plugIn.c_str(), &plug) != 0 || ::lstat(module.c_str(), &window) != 0 ||
        !S_ISREG(window.st_mode))
        return false;
    if (window.st_uid != plug.st_uid && window.st_uid != 0)
        return false;
    if ((window.st_mode & S_IWOTH) && !(plug.st_mode & S_IWOTH))
        return false;
    return !(window.st_mode & S_IWGRP) ||
           ((plug.st_mode & S_IWGRP) && window.st_gid == plug.st_gid);
}

// The user-interface module's entry, from the folder this module's file
// really lies in (a plug-in folder may hold only a link to it); null when it
// cannot be found or may not be loaded. The module stays loaded: Qt code does
// not unload cleanly.
ShowMessage LoadUserInterface() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&LoadUserInterface), &self) || !self.dli_fname)
        return nullptr;
    char* real = realpath(self.dli_fname, nullptr);
    if (!real)
        return nullptr;
    const std::string plugIn = real;
    std::free(real);
    const size_t slash = plugIn.rfind('/');
    const std::string path =
        (slash == std::string::npos ? std::string() : plugIn.substr(0, slash + 1)) +
        QUIB_UI_MODULE_NAME;
    if (!AsClosedAsThePlugIn(path, plugIn))
        return nullptr;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<ShowMessage>(dlsym(module, "QuibCodecUiShowMessage"))
                  : nullptr;
}

} // namespace

bool ShowMessageBoxWhereQtRuns(const std::string& text) {
    if (!QtWidgetsLoaded())
        return false;
    static std::once_flag once;
    static ShowMessage show = nullptr;
    std::call_once(once, [] { show = LoadUserInterface(); });
    return show && show(text.c_str()) != 0;
}

} // namespace vsm::codec
