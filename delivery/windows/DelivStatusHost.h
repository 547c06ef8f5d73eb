#pragma once

#include "persistence/Status.h"
#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <string>

class QWidget;

// What the delivery status window asks of the program around it: the
// delivery controller's operations its buttons run, the session's state, the
// window's saved place and the hand-over of a second start. The windowed
// shell answers over the controller; tests answer with recordings.
class IDelivStatusHost {
public:
    virtual ~IDelivStatusHost() = default;

    // What the window keeps of the delivery it is made for.
    virtual AppMode Mode() = 0;
    virtual std::string DeliveryName() = 0;

    virtual bool IsLoggedOn() = 0;
    virtual bool IsPaused() = 0;
    virtual void SetPaused(bool paused) = 0;
    // Ends the session without showing the Connect dialog.
    virtual void Logoff() = 0;
    virtual bool ConfirmCancel() = 0;
    // The send summary, offered once when a send's window closes.
    virtual void OfferSummary(const std::string& deliveryName) = 0;
    virtual void SaveSummary(const std::string& deliveryName) = 0;
    // The received folder, once, when one waits to be opened.
    virtual void OpenFolder() = 0;
    virtual void ShowLoginDialog(int32_t page) = 0;
    // Ends the program.
    virtual void Quit() = 0;

    // The window's rectangle, kept between runs; Restore moves it only.
    virtual void SavePlacement(const QWidget& window) = 0;
    virtual void RestorePlacement(QWidget& window) = 0;

    // A second start's hand-over.
    // A question or a modal section is up.
    virtual bool IsModal() = 0;
    // True when the running delivery may be abandoned for the wanted mode.
    virtual bool ConfirmAbort(AppMode wanted) = 0;
    virtual void LinkHost(vsm::platform::WindowHandle host) = 0;
    virtual void OpenDeliveryFile(const std::string& path) = 0;
    // A file handed over while a delivery is logged on or a question is up:
    // opened once the question is answered and the user agreed to give the
    // delivery up.
    virtual void OpenHandedOverFile(const std::string& path) = 0;
};
