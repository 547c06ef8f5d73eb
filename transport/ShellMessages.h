#pragma once

#include <cstdint>

// The private window messages that other threads post to the control
// application's windows. The receiver frees what a message carries.
constexpr uint32_t WM_VC_SHOW_PREFERENCES = 0x8018; // main window: the Preferences sheet
constexpr uint32_t WM_VC_ASK_SESSION_KEY =
    0x8019;                                     // wParam creation flag, lParam 256-byte check value
constexpr uint32_t WM_VC_CLOSE_WINDOW = 0x829B; // the receiving window closes
constexpr uint32_t WM_VC_LOGOFF = 0x829C;       // main window logs off; both parameters 0
constexpr uint32_t WM_VC_SET_STATUS_TEXT = 0x829D; // wParam busy flag, lParam text
constexpr uint32_t WM_VC_SHOW_RECONNECT = 0x829E;  // main window runs the reconnect dialog
constexpr uint32_t WM_VC_CHAT_LINE = 0x829F;       // wParam a number, lParam a heap text
constexpr uint32_t WM_VC_OPEN_URL = 0x82A0;        // wParam a heap text
