#include "codec/LazyMessageBox.h"

#include <dlfcn.h>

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

// The user-interface module's entry, from the folder this module's file
// really lies in (a plug-in folder may hold only a link to it); null when it
// cannot be found. The module stays loaded: Qt code does not unload cleanly.
ShowMessage LoadUserInterface() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&LoadUserInterface), &self) || !self.dli_fname)
        return nullptr;
    char* real = realpath(self.dli_fname, nullptr);
    if (!real)
        return nullptr;
    std::string path = real;
    std::free(real);
    const size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
           QUIB_UI_MODULE_NAME;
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
