#pragma once

#include "shell/CommandLineInfoEx.h"

#include <string>

class IControlShell;
class IDeliveryUi;

// What the control application shows: its windows, or the headless lines in
// their place. The application object makes the process's services in their
// fixed order around it and hands it the start's first activity.
namespace vsm::shell {

// What stopped a delivery when its host's process ended.
inline constexpr char kHostEndedName[] = "the host's process ended";

class ShellFrontEnd {
public:
    virtual ~ShellFrontEnd() = default;

    // The shell the control services show their events through; it lives as
    // long as the front end.
    virtual IControlShell& Shell() = 0;
    // What answers the delivery's questions; null without it.
    virtual IDeliveryUi* DeliveryUi() { return nullptr; }
    // Makes the main window, hidden until a logon shows it; false when it
    // cannot be made. Runs once the services stand.
    virtual bool CreateMainWindow() = 0;
    // After the date check: logs on (from the logon file or the Connect
    // dialog); false when the program is to end instead of running its loop.
    virtual bool Connect() = 0;
    // Before a start by ticket or a resumed delivery logs on without the
    // Connect dialog: false, once said why, when it would reach a server
    // other than the one the user named; the start then ends.
    virtual bool MayLogOnWithoutDialog() { return true; }
    // Before the start offers to resume the delivery kept in stateFile:
    // false, once said why, when nobody is there to answer and the line did
    // not ask to resume it; the start then ends and the delivery stays kept.
    virtual bool MayOfferToResume(const std::string& /*stateFile*/) { return true; }
    // Before a ticket is opened while stateFile is kept: false, once said
    // why, when the receive would save its own state over a kept send's
    // (whose keys it holds); the start then ends and the send stays kept.
    virtual bool MayOpenTicket(const std::string& /*stateFile*/) { return true; }
    // A message for the user before the main window or without one.
    virtual void Tell(const std::string& text, const std::string& caption) = 0;
    // A problem of the start for whoever runs the program.
    virtual void Report(const std::string& text) = 0;
    // The last problem Report said; empty when it said none (or a front end
    // says its problems otherwise).
    virtual std::string LastReport() const { return {}; }
    // First in the teardown: the main window goes.
    virtual void DestroyMainWindow() = 0;
    // A signal that reached the program, before the close an ending signal
    // asks for: a delivery under way learns of it (and is kept for the next
    // start). True when the signal was the delivery's alone (SIGUSR1 and
    // SIGUSR2 press its Pause and Cancel) and the program goes on.
    virtual bool TakeDeliverySignal(int /*signal*/) { return false; }
    // The host's process ended and the close follows: a delivery under way
    // is kept for the next start, as an ending signal keeps it.
    virtual void OnHostEnded() {}
};

} // namespace vsm::shell
