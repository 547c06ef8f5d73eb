#pragma once

#include "delivery/windows/SendWizardController.h"

#include <functional>
#include <string>

// What the windowed program gives the send wizard: its place under its own
// window-state number, the hand-over from a second copy of the program (a
// host to link, or a file to open once the user agrees to abandon the send),
// and the key-information box.
namespace vsm::shell {

// openDeliveryFile opens a ticket, state file or key text to receive; null
// gives the controller's own opener.
SendWizardHooks
MakeSendWizardHooks(std::function<void(const std::string& path)> openDeliveryFile = nullptr);

} // namespace vsm::shell
