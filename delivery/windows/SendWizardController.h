#pragma once

#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

// What the send wizard's pages ask of the delivery: the controller's steps
// (pack, count recipients, price, summary, start, log off) and the status
// record's texts. GlueySendWizardController forwards to the running
// controller; tests give their own. User-interface thread only.
class ISendWizardController {
public:
    virtual ~ISendWizardController() = default;

    // Starts packing what the path names.
    virtual void SetSourcePath(const std::string& path) = 0;
    // Well-formed addresses in the text, capped at the limit (0 when one is
    // malformed); warns above the limit.
    virtual int32_t LimitRecipients(const std::string& text) = 0;
    virtual int32_t RecipientLimit() = 0;
    virtual std::string UserName() = 0;
    virtual void SetSenderName(const std::string& sender) = 0;
    // Where the chosen file or folder lies (the summary's file is named after it).
    virtual std::string SourcePath() = 0;
    virtual void RequestPrice(const std::string& recipients, const std::string& message) = 0;
    // The links the last pack left out, below what is sent.
    virtual std::vector<std::string> LeftOutLinks() { return {}; }
    virtual std::string MakeSendSummary() = 0;
    virtual void SetKeyInEmail(bool keyInEmail) = 0;
    virtual void SetSummaryUnsaved(bool unsaved) = 0;
    virtual void StartDelivery() = 0;
    virtual void Logoff(bool showLogonDialog) = 0;
};

// The running CDeliveryGluey and the status record; does nothing without a
// controller.
class GlueySendWizardController final : public ISendWizardController {
public:
    void SetSourcePath(const std::string& path) override;
    int32_t LimitRecipients(const std::string& text) override;
    int32_t RecipientLimit() override;
    std::string UserName() override;
    void SetSenderName(const std::string& sender) override;
    std::string SourcePath() override;
    void RequestPrice(const std::string& recipients, const std::string& message) override;
    std::vector<std::string> LeftOutLinks() override;
    std::string MakeSendSummary() override;
    void SetKeyInEmail(bool keyInEmail) override;
    void SetSummaryUnsaved(bool unsaved) override;
    void StartDelivery() override;
    void Logoff(bool showLogonDialog) override;
};

// What the wizard needs of the shell above it: its saved place, the hand-over
// from a second copy of the program, the key-information box and the address
// book. Empty functions do nothing (the address book then adds nothing).
struct SendWizardHooks {
    std::function<void(QWidget& sheet)> loadPlacement;
    std::function<void(const QWidget& sheet)> savePlacement;
    // A WM_COPYDATA a second copy sent to the wizard: true when taken.
    std::function<bool(const vsm::platform::CopyData& block)> copyData;
    // The "?" box beside the key check box: two texts and a caption.
    std::function<void(const std::string& first, const std::string& second,
                       const std::string& caption)>
        showKeyInfo;
    // The addresses the user picked from the address book, in order; throws
    // when the book could not be shown.
    std::function<std::vector<std::string>()> pickAddresses;
};
