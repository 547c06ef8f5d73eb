#pragma once

#include <cstdint>
#include <string>

// The control application's numbered texts: window titles, messages, menu
// texts and the hover texts of the controls, found by number. Titles keep
// their trailing blanks byte for byte: other processes find the windows by
// them.
namespace vsm::platform::ui {

enum StringId : uint32_t {
    IDS_MIME_FILE_CORRUPT = 133,
    IDS_MAIN_FRAME_TITLE = 134,
    IDS_SEND_CHAT_TEXT = 1007,
    IDS_LIST_USERS = 1009,
    IDS_MESSAGES_BUTTON = 1017,
    IDS_DISCONNECT = 5010,
    IDS_CONNECT = 5011,
    IDS_ACTION_IN_PROGRESS = 5026,
    IDS_DISCONNECTED = 5029,
    IDS_SUPPORT_PAGE = 5032,
    IDS_CONNECT_TITLE = 5036,
    IDS_CRITICAL_OPERATION = 5042,
    IDS_DELIVERY_STATUS_TITLE = 61211,
    IDS_SEND_WIZARD_TITLE = 61212,
};

// The text of the number; empty when the table has none.
std::string LoadString(uint32_t id);

// Titles that other processes look windows up by.
inline constexpr char kMainFrameTitle[] = "VesmarDelivery  ";
inline constexpr char kConnectTitle[] = "Connect to Vesmar Network ";
inline constexpr char kDeliveryStatusTitle[] = "Delivery Status";
inline constexpr char kSendWizardTitle[] = "Send Wizard Page 1";

} // namespace vsm::platform::ui
