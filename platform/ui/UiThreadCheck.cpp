#include "platform/ui/UiThreadCheck.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace vsm::platform::ui {

void requireUiThread(const char* function) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return;
    std::fprintf(stderr, "%s: called off the user-interface thread\n", function);
    std::fflush(stderr);
    std::abort();
}

// Decided in this file alone, so that turning the check on rebuilds one file.
bool uiThreadChecked() {
#ifdef VSM_CHECK_UI_THREAD
    return true;
#else
    return false;
#endif
}

void assertUiThread(const char* function) {
#ifdef VSM_CHECK_UI_THREAD
    requireUiThread(function);
#else
    static_cast<void>(function);
#endif
}

} // namespace vsm::platform::ui
