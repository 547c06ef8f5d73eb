#pragma once

#include "delivery/state/DeliveryState.h"
#include "delivery/state/ResumeChoice.h"

#include <cstdint>
#include <string>

// Pages of the Connect dialog that a delivery file may open it on.
constexpr int32_t kConnectPageLogon = 0;
constexpr int32_t kConnectPageSendDelivery = 2;
constexpr int32_t kConnectPageReceiveDelivery = 3;

// How a receive starts from a key.
struct DeliveryReceiveStart {
    std::string key;
    // The folder to download into; empty: the user is asked for one.
    std::string downloadFolder;
    // A resumed receive keeps its folder and continues where it stopped.
    bool resuming = false;
};

// What the delivery controller does for a delivery file: the opener decides,
// the controller (and the windows behind it) act.
class IDeliveryResumeHost {
public:
    virtual ~IDeliveryResumeHost() = default;

    // Asks the user whether to continue the interrupted delivery.
    virtual ResumeChoice ConfirmResume() = 0;
    // A message box with the text and caption.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // The Connect dialog on the given page.
    virtual void ShowLoginDialog(int32_t page) = 0;
    // The logon progress window.
    virtual void ShowConnecting() = 0;
    // Logs on as the key's recipient and receives its delivery.
    virtual void ReceiveByKey(const DeliveryReceiveStart& start) = 0;
    // Takes the saved send as the current delivery and logs on again with the
    // user's saved logon (or opens the logon page when there is none); the
    // upload continues after the logon, and the state file is left as it is.
    virtual void ResumeSend(const DeliverySendState& state) = 0;
    // A file given to receive from holds no key or cannot be read; the text
    // names it and says why.
    virtual void ShowTicketUnusable(const std::string& text) = 0;
    // The state file was damaged and set aside: go on as a start without
    // one does.
    virtual void StartWithoutStateFile() = 0;
    // The question was closed unanswered: the delivery stays kept, nothing
    // starts over it, and the text tells the user how to come back to it.
    virtual void KeepForLater(const std::string& text) = 0;
    // Holds this user's delivery lock for the delivery about to start; false
    // (the user told) when another delivery of this user holds it.
    virtual bool HoldDeliveryLock() = 0;
};
