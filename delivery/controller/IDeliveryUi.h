#pragma once

#include "delivery/state/ResumeChoice.h"

#include <cstdint>
#include <optional>
#include <string>

class IDelivStatusWindow;
class ISendWizard;

// What the delivery asks of the user interface: message boxes and questions,
// the folder and file choices, the logon windows, the status window and the
// send wizard. The windowed shell answers with its windows, the headless
// shell from its command line, tests with recordings. Every operation runs on
// the user-interface thread; the controller brings its work there first.
class IDeliveryUi {
public:
    virtual ~IDeliveryUi() = default;

    // Modal boxes; the caller opens the modal section around them.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // OK and Cancel, no caption; true for OK.
    virtual bool AskOkCancel(const std::string& text) = 0;
    // Yes and No with a question icon; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // Whether to resume the kept delivery. A user interface that cannot
    // tell No from a question left unanswered never abandons it.
    virtual ResumeChoice AskToResume(const std::string& text, const std::string& caption) {
        return AskYesNo(text, caption) ? ResumeChoice::Resume : ResumeChoice::Keep;
    }
    // A folder, or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
    // The folder chosen has not room enough: true to choose another.
    virtual bool AskForAnotherFolder(const std::string& text, const std::string& /*folder*/) {
        return AskOkCancel(text);
    }
    // Where to save the delivery summary, suggesting the file name; nothing
    // when the user cancelled.
    virtual std::optional<std::string> ChooseSummaryFile(const std::string& suggestedName) = 0;

    // The key warning: three texts, with or without a "Don't show this again"
    // box.
    struct KeyWarning {
        std::string texts[3];
        bool offerDontShowAgain = false;
    };
    struct KeyWarningAnswer {
        bool save = false;
        bool dontShowAgain = false;
    };
    virtual KeyWarningAnswer ShowKeyWarning(const KeyWarning& warning) = 0;

    // The logon windows: the progress window of the Connect dialog and the
    // dialog itself on a page (0 the logon page).
    virtual void ShowConnecting() = 0;
    virtual void SetLoginProgressText(const std::string& text) = 0;
    virtual void ShowLogonFailed(const std::string& text) = 0;
    virtual void CloseLoginProgress() = 0;
    virtual void ShowLoginDialog(int32_t page) = 0;
    // Logs on again with the user's saved logon; false when there is none.
    virtual bool LogonWithSavedPassword() = 0;
    // Offers to reconnect, by itself after the delay.
    virtual void ShowReconnect(int32_t delaySeconds) = 0;
    // Only openable (http, https) addresses reach it.
    virtual void OpenUrl(const std::string& url) = 0;
    virtual void OpenFolder(const std::string& folder) = 0;

    // The status window and the send wizard: the present one or null.
    virtual IDelivStatusWindow* GetStatusWindow() = 0;
    virtual IDelivStatusWindow* CreateStatusWindow() = 0;
    // The status window saves its place and goes, and the program ends with
    // it.
    virtual void CloseStatusWindow() = 0;
    virtual ISendWizard* GetSendWizard() = 0;
    // A new wizard in place of any earlier one.
    virtual ISendWizard* CreateSendWizard() = 0;
    // Ends the program's loop (no status window to close).
    virtual void Quit() = 0;

    // How a delivery ended: 0 when it was done, else the failure's code with
    // the text the user was shown (DELIVERY_NOT_ALL_RESTORED: received, but
    // with files left out that this system cannot restore).
    virtual void OnDeliveryOutcome(int32_t /*code*/, const std::string& /*text*/) {}
    // A file given to receive from cannot be used; the text says why in the
    // user's words. The Connect dialog's Receive Delivery page (3) opens, as
    // for a file without a key.
    virtual void ShowTicketUnusable(const std::string& text) {
        ShowMessage(text, "");
        ShowLoginDialog(3);
    }
    // A damaged state file was set aside: the start goes on as one without a
    // state file would, with the Connect dialog.
    virtual void StartWithoutStateFile() { ShowLoginDialog(0); }
    // A send being resumed that the server no longer knows: sent again as
    // a new delivery (Yes), abandoned (No), or kept as it is. Without a user
    // to answer the question it is kept.
    enum class ForgottenSend { Keep, SendAgain, Abandon };
    virtual ForgottenSend AskAboutForgottenSend(const std::string& /*question*/) {
        return ForgottenSend::Keep;
    }
    // Another delivery of this user runs; this one does not start.
    virtual void ShowDeliveryBusy(const std::string& text) { ShowMessage(text, "Warning"); }
};
