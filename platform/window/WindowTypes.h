#pragma once

#include <cstdint>
#include <functional>

namespace vsm::platform {

// A window's handle: a 32-bit value, unique among the user's processes while the
// window lives, never 0, and small enough to pass as a signed 32-bit number.
using WindowHandle = uint32_t;
using WParam = uintptr_t;
using LParam = intptr_t;
using MessageResult = intptr_t;

// Message numbers both processes rely on.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_COPYDATA = 0x004A,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_USER = 0x0400,
    // Private messages of the system (0x8000 up to 0xBFFF); WM_APP opens the range.
    WM_APP = 0x8000,
    WM_APP_LAST = 0xBFFF,
};

// The record WM_COPYDATA points to in lParam: a tag, and bytes that the sender
// keeps alive until the send returns: data, then an optional tail, so that a
// sender holding two runs apart need not join them. A window of the sender's
// process gets them joined in data. Across processes the bytes are copied and
// come as the runs that were sent; the receiver's record points into its own
// copy, valid during the call only, except that the procedure may keep the
// tail: tailBlock is then a block of std::malloc holding it, which the
// procedure takes by setting tailBlock to null (and frees with std::free).
struct CopyData {
    uintptr_t tag = 0;
    uint32_t size = 0;
    const void* data = nullptr;
    uint32_t tailSize = 0;
    const void* tail = nullptr;
    void* tailBlock = nullptr;
};

// One message as the loop hands it out.
struct Message {
    WindowHandle window = 0;
    uint32_t message = WM_NULL;
    WParam wParam = 0;
    LParam lParam = 0;
};

// A window procedure. It runs only on the thread that created the window.
using WindowProc = std::function<MessageResult(WindowHandle, uint32_t, WParam, LParam)>;

} // namespace vsm::platform
