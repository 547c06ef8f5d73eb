#pragma once

#include "delivery/state/DeliveryKeys.h"

#include <cstdint>
#include <string>

// The send wizard as the controller drives it: page 1 chooses what to send,
// page 2 the recipients and the message, page 3 shows the summary and starts
// the delivery. The windowed shell shows its pages; the headless shell answers
// them from its command line. Used on the user-interface thread only.
// Operations are in the wizard's slot order.
class ISendWizard {
public:
    virtual ~ISendWizard() = default;

    // Runs the wizard, offering the path (may be empty) as what to send.
    virtual void Run(const std::string& path) = 0;
    // Before Run: page 2 starts with these recipients and message (a
    // delivery sent again).
    virtual void FillRecipientsAndMessage(const std::string& recipients,
                                          const std::string& message) = 0;
    // Page 1 shows the name of the file being packed. The packing worker's
    // reports reach it through the user-interface thread.
    virtual void SetProcessingText(const std::string& name) = 0;
    // A price arrived and the keys are made: page 3 shows the new summary.
    virtual void RefreshSummary(const DeliveryRecipientMap& recipients, int32_t cost) = 0;
    virtual void ShowReconnecting() = 0;
    virtual void HideReconnecting() = 0;
    // Packing ended with the delivery's total bytes.
    virtual void PostToPage1(int64_t total) = 0;
    // Closes the wizard; cancel as the Cancel button does.
    virtual void Close(bool cancel) = 0;
    // What was chosen cannot be sent (the controller has said why): page 1
    // waits for another choice.
    virtual void OnPackRefused() {}
    // The pack failed on this machine, not for what was chosen (text says
    // why): page 1 waits, as for a refusal.
    virtual void OnPackFailed(const std::string& /*text*/) { OnPackRefused(); }
    // The server refused to price the delivery: page 3 says so with the
    // text, starts nothing, and Back leads to the recipients again.
    virtual void ShowPriceRefused(const std::string& text) = 0;
};
