/*
 * Finds a text by its number in a constant table and returns it as a string of the caller's own.
 * Texts come back raw: a "%s" is still to be filled in and an "&" still marks a shortcut.
 */
#include "platform/ui/StringTable.h"

#include <map>

namespace vsm::platform::ui {

std::string LoadString(uint32_t id) {
    // Built once, on the first call. The window titles use the header's constants, so a lookup by
    // number and a direct use give the same bytes, trailing blanks included.
    static const std::map<uint32_t, const char*> kTable = {
        {IDS_MIME_FILE_CORRUPT, "The Mime file %s is corrupt"},
        {IDS_MAIN_FRAME_TITLE, kMainFrameTitle},
        {IDS_SEND_CHAT_TEXT, "Send Chat Text"},
        {IDS_LIST_USERS, "List Users for Private Chat"},
        {IDS_MESSAGES_BUTTON, "Read, compose, and send messages"},
        {IDS_DISCONNECT, "&Disconnect"},
        {IDS_CONNECT, "&Connect"},
        {IDS_ACTION_IN_PROGRESS, "An action is in progress. Exiting at this time will cancel the "
                                 "action. Are you sure you want to exit?"},
        {IDS_DISCONNECTED, "Disconnected"},
        {IDS_SUPPORT_PAGE, "https://vesmar.example/support"},
        {IDS_CONNECT_TITLE, kConnectTitle},
        {IDS_CRITICAL_OPERATION,
         "Your Vesmar Powered [TM] application is performing a critical operation. You must wait "
         "until it finishes before leaving the session."},
        {IDS_DELIVERY_STATUS_TITLE, kDeliveryStatusTitle},
        {IDS_SEND_WIZARD_TITLE, kSendWizardTitle},
    };
    const auto found = kTable.find(id);
    return found == kTable.end() ? std::string() : found->second;
}

} // namespace vsm::platform::ui
