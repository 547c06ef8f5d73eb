// The host-loop functions VesmarAPI exports for Linux hosts.
#include "apps/VesmarHostLoop.h"

#include "platform/Export.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "services/ControlFileChooser.h"

#include <exception>

namespace wnd = vsm::platform;

extern "C" {

// These functions put a C interface over the window and message calls of the platform layer. Most
// of the calls run inside a try block, because a C caller cannot handle a C++ exception, and a
// std::exception becomes the function's failure value, -1 or 0. The window and chooser functions
// adapt the host's plain function pointers.
VSM_EXPORT int VsmGetMessageDescriptor(void) {
    try {
        return wnd::queueDescriptor();
    } catch (const std::exception&) {
        return -1;
    }
}

VSM_EXPORT int VsmDispatchMessages(void) {
    try {
        return wnd::dispatchPendingMessages();
    } catch (const std::exception&) {
        return -1;
    }
}

VSM_EXPORT uint32_t VsmCreateNotificationWindow(const char* title, VsmHostWindowProc proc,
                                                void* context) {
    if (!proc)
        return 0;
    try {
        // The lambda copies the proc and context pointers, not what context points to, so the host
        // must keep that object alive while messages can still reach the window.
        return wnd::createWindow(title ? title : "", [proc, context](
                                                         wnd::WindowHandle window, uint32_t message,
                                                         wnd::WParam wParam, wnd::LParam lParam) {
            return static_cast<wnd::MessageResult>(proc(context, window, message, wParam, lParam));
        });
    } catch (const std::exception&) {
        return 0;
    }
}

VSM_EXPORT int VsmDestroyNotificationWindow(uint32_t window) {
    return wnd::destroyWindow(window) ? 0 : -1;
}

VSM_EXPORT void VsmSetFileChooser(int (*proc)(void* context, const char* title, char* path,
                                              uint32_t capacity),
                                  void* context) {
    SetControlFileChooser(proc, context);
}

} // extern "C"
