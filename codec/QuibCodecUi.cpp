// libQuibCodecUi.so.ui: the plug-in's one window, in a module of its own so that
// loading the plug-in loads no Qt. The plug-in opens this module only when a
// Qt widgets application runs in its process (codec/LazyMessageBox.cpp).
#include "platform/Export.h"
#include "platform/ui/MessageBox.h"

extern "C" VSM_EXPORT int QuibCodecUiShowMessage(const char* text) {
    try {
        return text && vsm::platform::showMessageBox(text) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
