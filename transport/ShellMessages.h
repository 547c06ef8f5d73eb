#pragma once

#include <cstdint>

// The private window messages of the control application's windows. Within
// the process they travel as the typed events of transport/UiEvents.h; the
// numbers stay for what crosses a window boundary as a message. The receiver
// frees what a message carries.
constexpr uint32_t WM_VC_PACK_COMPLETE = 0x8003;    // send wizard page 1 to itself
constexpr uint32_t WM_VC_CONNECT = 0x8005;          // main window: Connect/Disconnect
constexpr uint32_t WM_VC_SHOW_PREFERENCES = 0x8018; // main window: the Preferences sheet
constexpr uint32_t WM_VC_ASK_SESSION_KEY =
    0x8019; // wParam creation flag, lParam 256-byte check value
constexpr uint32_t WM_VC_USER_LIST_CHANGED = 0x8100;    // chat pane: a private chat closed
constexpr uint32_t WM_VC_RENDERING_DONE = 0x8101;       // main window: a render task ended
constexpr uint32_t WM_VC_PROCESS_LINK_FILE = 0x829A;    // main window: the pending link file
constexpr uint32_t WM_VC_CLOSE_WINDOW = 0x829B;         // the receiving window closes
constexpr uint32_t WM_VC_LOGOFF = 0x829C;               // main window logs off; both parameters 0
constexpr uint32_t WM_VC_SET_STATUS_TEXT = 0x829D;      // wParam busy flag, lParam text
constexpr uint32_t WM_VC_SHOW_RECONNECT = 0x829E;       // main window runs the reconnect dialog
constexpr uint32_t WM_VC_CHAT_LINE = 0x829F;            // wParam a number, lParam a heap text
constexpr uint32_t WM_VC_OPEN_URL = 0x82A0;             // wParam a heap text
constexpr uint32_t WM_VC_CREATE_STATUS_WINDOW = 0x82A1; // main window: the delivery status
constexpr uint32_t WM_VC_SET_LOGIN_PAGE = 0x82A2;       // lParam 2 Send, 3 Receive Delivery
constexpr uint32_t WM_VC_DELIVERY_LOGGED_ON = 0x82A3;   // main window: the delivery logon ended
constexpr uint32_t WM_VC_CLOSE_STATUS_WINDOW = 0x82A4;  // the delivery status window closes
// A second start's window found this one: it comes to the front and takes
// the keyboard, as the desktop lets no other process do for it.
constexpr uint32_t WM_VC_BRING_TO_FRONT = 0x82A5;
