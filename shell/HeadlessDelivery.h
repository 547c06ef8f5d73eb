#pragma once

#include "delivery/controller/IDeliveryUi.h"
#include "shell/CommandLineInfoEx.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The delivery without windows: what the send wizard, the receive page and
// the questions would ask is answered from the command line, as the logon is
// from the logon file:
//   -deliverySource PATH       what to send (logs on to send)
//   -deliveryRecipients FILE   the recipients box: addresses separated by
//                              blanks, commas or semicolons
//   -deliveryMessage TEXT      the message for the recipients (optional)
//   -keyInEmail                the keys go with the notification e-mails
//   -summaryFolder DIR         where the send summary (with the keys) is
//                              saved, mode 0600, under the next free name
//                              ("src Summary 2.txt") when one is taken;
//                              without it a send whose keys go with the
//                              e-mails (-keyInEmail) saves nothing; any
//                              other saves it in the private state folder
//                              (a resumed one where its first attempt was
//                              told, if it was), since its keys may live
//                              nowhere else, and says where
//   -downloadFolder DIR        where a received delivery goes
//   -autoResume                an interrupted delivery continues unasked
// SIGUSR1 and SIGUSR2 press the status window's Pause and Cancel buttons.
// A ticket file (".vxn") on the line receives its delivery. Every other
// question is answered as a user closing the box would. Each failure is
// recorded for the exit status (shell/ExitStatus.h): the program ends with 0
// only when the delivery asked for was done. A link that fails to come back
// twice ends the delivery, its state file kept for -autoResume; so do SIGTERM
// and SIGINT. A download folder that cannot take the delivery is refused. What the status
// window would show becomes lines of the headless output; keys, tickets and
// the summary never do. Once a delivery ended, or could not start, the
// program ends.
namespace vsm::shell {

class HeadlessOutput;

struct HeadlessDeliveryOptions {
    std::string source;
    std::string recipientsFile;
    std::string message;
    bool keyInEmail = false;
    std::string summaryFolder;
    std::string downloadFolder;
    bool autoResume = false;
    // The line names a send's flags, with or without a source.
    bool asksToSend = false;

    static HeadlessDeliveryOptions FromCommandLine(const CCommandLineInfoEx& line);
};

class HeadlessDeliveryUi final : public IDeliveryUi {
public:
    // quit ends the program's loop.
    HeadlessDeliveryUi(HeadlessOutput& output, HeadlessDeliveryOptions options,
                       std::function<void()> quit);
    ~HeadlessDeliveryUi() override;

    const HeadlessDeliveryOptions& Options() const { return m_options; }
    bool IsSending() const { return !m_options.source.empty(); }
    // Logs on to send with the logon file; false when there is none.
    bool LogOnToSend();

    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskOkCancel(const std::string& text) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    bool AskForAnotherFolder(const std::string& text, const std::string& folder) override;
    std::optional<std::string> ChooseSummaryFile(const std::string& suggestedName) override;
    KeyWarningAnswer ShowKeyWarning(const KeyWarning& warning) override;
    void ShowConnecting() override;
    void SetLoginProgressText(const std::string& text) override;
    void ShowLogonFailed(const std::string& text) override;
    void CloseLoginProgress() override;
    void ShowLoginDialog(int32_t page) override;
    bool LogonWithSavedPassword() override;
    void ShowReconnect(int32_t delaySeconds) override;
    void OpenUrl(const std::string& url) override;
    void OpenFolder(const std::string& folder) override;
    IDelivStatusWindow* GetStatusWindow() override;
    IDelivStatusWindow* CreateStatusWindow() override;
    void CloseStatusWindow() override;
    ISendWizard* GetSendWizard() override;
    ISendWizard* CreateSendWizard() override;
    void Quit() override;
    void OnDeliveryOutcome(int32_t code, const std::string& text) override;
    void ShowTicketUnusable(const std::string& text) override;
    void StartWithoutStateFile() override;
    void ShowDeliveryBusy(const std::string& text) override;

    // What a start without a state file does (the front end's logon); set
    // before the first activity runs.
    void SetConnect(std::function<void()> connect) { m_connect = std::move(connect); }

    // Whether a start may go on to resume the delivery kept in stateFile:
    // only when the line asks for it (-autoResume). Otherwise the question
    // would go unanswered, so the start is refused with a line naming the
    // kept delivery and how to resume or abandon it, and it stays kept.
    bool MayOfferToResume(const std::string& stateFile);
    // Whether a ticket may be opened while stateFile is kept: not beside a
    // kept send, whose state the receive would replace, keys and all; the
    // start is refused as above. A kept receive is the ticket opener's.
    bool MayOpenTicket(const std::string& stateFile);

    // The delivery ended as the status window showed: its close button
    // pressed.
    void OnDeliveryEnded(bool sending);

    // The status window's buttons pressed from outside the program: Pause
    // pauses a running transfer or resumes a paused one; Cancel asks, logs
    // off (which drops the interrupted delivery's state) and ends.
    void PressPause();
    void PressCancel();
    // SIGTERM or SIGINT (named) is about to close the program: a delivery
    // under way is kept for -autoResume, as a kill would leave it, since only
    // the user's Cancel abandons it.
    void OnTerminationSignal(const std::string& name);

    // The status window's or wizard's reconnecting label shown: a reconnect
    // attempt began.
    void OnReconnectAttempt();
    // The status window's progress bar set (a negative percent: no figure).
    void OnProgress(int32_t percent);

private:
    // Refuses the start beside the kept delivery: one line naming it and
    // how to resume or abandon it; false.
    bool RefuseBesideKept(const std::string& kept, const std::string& stateFile);
    // Where the send summary is saved; empty when nowhere.
    std::string SummaryFolder() const;
    // Counts a failed reconnect attempt; true when the delivery was given up.
    bool GiveUpAfterFailedReconnect();

    class StatusLines;
    class Wizard;

    HeadlessOutput& m_output;
    HeadlessDeliveryOptions m_options;
    std::function<void()> m_quit;
    std::function<void()> m_connect;
    std::unique_ptr<StatusLines> m_status;
    std::unique_ptr<Wizard> m_wizard;
    bool m_quitting = false;
    bool m_stoppedBySignal = false;
    bool m_cancelled = false;
    int m_failedReconnects = 0;
    bool m_reconnectUnderWay = false;
    int32_t m_highestPercent = -1;
    int32_t m_percentAtReconnect = -1;
};

} // namespace vsm::shell
