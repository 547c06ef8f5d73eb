#pragma once

#include "platform/window/WindowTypes.h"

#include <optional>
#include <string>
#include <vector>

// Windows of the window-message system: each has a title and a procedure and
// belongs to the thread that created it; its procedure runs only on that thread.
// Handles reach across the user's processes: a window can be found by title,
// tested, posted and sent to from any process of the same user.
namespace vsm::platform {

// Creates a hidden window owned by the calling thread; 0 when it cannot be made
// (no runtime folder, no socket).
WindowHandle createWindow(const std::string& title, WindowProc proc);

// Destroys a window of this process: its procedure gets WM_DESTROY when the
// owning thread destroys it, then it is gone for every process. Sends waiting for
// it return 0; its timers stop. False for a window that is not this process's.
bool destroyWindow(WindowHandle window);

// True while the window exists, in this process or in another live one.
bool isWindow(WindowHandle window);

// A window of that title in any of the user's live processes; 0 when none.
WindowHandle findWindow(const std::string& title);

// Queues the message for the window's thread and returns at once; false when the
// window does not exist. WM_COPYDATA cannot be posted. A window of 0 posts to the
// calling thread's own queue.
bool postMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Runs the window's procedure on its thread and returns its result; 0 when the
// window does not exist or its process ends before it answers. While it waits, the
// calling thread runs the sends addressed to its own windows. For WM_COPYDATA,
// lParam points to a CopyData record whose bytes are delivered.
MessageResult sendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// The bytes of a WM_COPYDATA record, its runs joined.
std::vector<uint8_t> copyDataBytes(const CopyData& copy);

// sendMessage that also tells whether anybody answered: the procedure's result,
// or nothing when the window does not exist, goes before its procedure ran, or
// its process ends first.
std::optional<MessageResult> sendMessageAnswered(WindowHandle window, uint32_t message,
                                                 WParam wParam, LParam lParam);

// sendMessageAnswered that waits for a window of another process only until
// the deadline (steadyMilliseconds, platform/Clock.h): nothing when no answer
// came by then. A window of this process is waited for as by sendMessage.
std::optional<MessageResult> sendMessageAnsweredBefore(WindowHandle window, uint32_t message,
                                                       WParam wParam, LParam lParam,
                                                       int64_t deadline);

// What a procedure returns for messages it does not handle: WM_CLOSE destroys
// the window; everything else gives 0.
MessageResult defaultWindowProc(WindowHandle window, uint32_t message, WParam wParam,
                                LParam lParam);

// The process's main window, which the application names once it has one.
void setMainWindow(WindowHandle window);
WindowHandle mainWindow();

} // namespace vsm::platform
