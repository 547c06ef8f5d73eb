#pragma once

#include "channel/MsgHandler.h"
#include "control/IVsmGluey.h"
#include "delivery/controller/IDeliveryUi.h"
#include "delivery/state/DeliveryKeys.h"
#include "delivery/state/DeliveryLock.h"
#include "delivery/state/IDeliveryResumeHost.h"
#include "persistence/Status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDeliveryEvents;
class CDeliveryFacadeHooks;
class CDeliveryTxnHost;
class CDeliveryServices;
class IDelivStatusWindow;
class ISendWizard;
struct CVsmMsg;

// The progress tasks of a delivery and of a reconnect.
constexpr int32_t kDeliveryTaskId = -4;
constexpr int32_t kReconnectTaskId = -3;

// Runs a delivery session: logs on for sending or receiving, switches the
// application between its delivery modes (the status record's mode word is
// its state), drives the send (pack, price, keys, create, upload, finish) and
// the receive (key, check, folder, download, unpack, receipt), pauses,
// cancels and resumes, and logs off. Every operation runs on the
// user-interface thread: the events sink and the delivery services bring the
// work of other threads there first, so the controller takes no lock.
//
// The window side (boxes, logon windows, folder and summary choices) is the
// derived CDeliveryGlueyWin's. One instance per process.
class CDeliveryGluey : public IVsmGluey, public CMsgHandler {
public:
    CDeliveryGluey();
    ~CDeliveryGluey() override;

    static CDeliveryGluey* GetInstance();

    // IVsmGluey.
    bool ShutDown() override;
    int32_t Logon(const std::string& user, const std::string& password) override;
    void Logoff(bool showLogonDialog) override;
    int32_t GoToSession(uint32_t sessionNumber) override;
    bool IsLoggedOn() override;
    void Reconnect() override;

    // Asks whether the running delivery may be given up (kept to resume,
    // once its state is saved) for the wanted mode. A send whose state is
    // saved is never given up for a receive: the user is told why.
    bool ConfirmAbort(AppMode wanted);

    // Window side.
    virtual void ShowConnectionProgress(int32_t stage) = 0;
    virtual void ShowLogonError(int32_t code) = 0;
    // The logon did not start: the text says why.
    virtual void ShowLogonRefused(const std::string& text) = 0;
    virtual void OnConnectionLost(int32_t code) = 0;
    virtual void OnDeliveryError(int32_t code, const std::string& text, int32_t value) = 0;
    virtual void OnReconnectRequired(int32_t delaySeconds) = 0;
    // Creating the delivery on the server failed.
    void OnTransferEnded(int32_t code, const std::string& text, int32_t value);
    // A page pushed by the server: opened only when the user agrees.
    virtual void OpenUrl(const std::string& url) = 0;
    virtual bool ShowMessageWithUrl(const std::string& text, const std::string& url,
                                    bool okCancel) = 0;
    void OnStatusText(const std::string& text, bool flag);
    virtual bool ChooseDownloadFolder(std::string& folder, int64_t size) = 0;
    virtual void ShowConnecting() = 0;
    virtual bool ConfirmCancel() = 0;
    virtual ResumeChoice ConfirmResume() = 0;
    virtual void ShowLoginDialog(int32_t page) = 0;
    virtual void SaveSummary(const std::string* name) = 0;
    virtual bool ShowKeyWarnings(bool keyNotSent) = 0;
    virtual void SetLoginProgressText(const std::string& text) = 0;
    virtual void CloseLoginProgress() = 0;
    virtual void SetFolderToOpen(int32_t code) = 0;
    virtual void OpenFolder() = 0;
    virtual void GetStateFilePath(std::string& path) = 0;
    // How the delivery ended (0: done), for the shell's exit status.
    virtual void ReportOutcome(int32_t code, const std::string& text) = 0;
    virtual void ShowTicketUnusable(const std::string& text) = 0;
    virtual void StartWithoutStateFile() = 0;
    virtual void ShowDeliveryBusy(const std::string& text) = 0;
    virtual IDeliveryUi::ForgottenSend AskAboutForgottenSend(const std::string& text) = 0;

    // This user's delivery lock, held from a delivery's start to its
    // log-off; false, the user told, when another delivery holds it.
    bool HoldDeliveryLock();
    // Lets go of the lock while no delivery runs here.
    void ReleaseDeliveryLockIfIdle();
    // The delivery is given up while it could still resume: the log-offs
    // that follow leave its state file.
    void KeepStateFile() { MarkFailed(); }
    // The receive is given up for good (the user cancelled it, or it cannot
    // be received): the next log-off removes what it wrote and its state
    // file.
    void AbandonReceive() { m_abandonReceive = true; }
    // The send can never go on: the next log-off removes its state file and
    // packed files, so that it blocks none of the user's other deliveries.
    void AbandonSend() { m_abandonSend = true; }

    // The flows.
    void OnLoggedOn();
    void SetSourcePath(const std::string& path);
    void SetTotalSize(int64_t bytes);
    // What the packed objects add to the stored bytes: announced with the
    // files' bytes (price and creation), never shown as their size.
    void SetStoredOverhead(int64_t bytes) { m_storedOverhead = bytes; }
    // The pack left out a link (its full path); the wizard, the headless
    // lines and the summary name it, below the source.
    void AddLeftOutLink(const std::string& path);
    const std::vector<std::string>& GetLeftOutLinks() const { return m_leftOutLinks; }
    // The send wizard, if one is up, shows the file being packed.
    void ShowPackingFile(const std::string& name);
    // What was chosen cannot be sent: the user hears why, and nothing is
    // priced.
    void OnPackRefused(const std::string& text);
    // The pack failed on this machine (its work folder full): said, and the
    // wizard told.
    void OnPackFailed(const std::string& text);
    int32_t LimitRecipients(const char* text, int32_t length);
    void RequestPrice(const char* recipients, const char* message, int32_t recipientsLength,
                      int32_t messageLength);
    void OnDeliveryPrice(int32_t cost, const std::string& text);
    // The server refused to price the delivery: the wizard shows its reason.
    void OnPriceRefused(int32_t code, const std::string& reason);
    void StartDelivery();
    void InitializeProgress(int64_t total);
    void BeginReceive(int64_t total, const std::string& message);
    void ReceiveByKey(const std::string& key);
    uint64_t GetDeliveryId() const { return m_deliveryId; }
    void SetPaused(bool paused);
    void OnDeliveryFinished(int32_t code, const std::string& text);
    // The server no longer knows the delivery (it expired, or the server
    // lost it): no attempt can go on with it. It ends here with the reason;
    // a receive removes what it wrote, a send stays kept for the next start
    // to send again or to abandon. What the ended transfers report after it
    // changes nothing.
    void OnDeliveryForgotten();
    // The send being resumed is one the server no longer knows: the user
    // sends its source again as a new delivery, or abandons it.
    void OnResumedSendForgotten();
    void OnRemoteLogoff(const std::string& text);
    void OnShutdownMsg(CVsmMsg* block);
    void OnReconnecting();
    void OnReconnectDone();
    // Closes the logon progress box a reconnect's logon put over the
    // delivery's status window.
    void CloseReconnectLogonProgress();
    void OnLoadSessionRequest(int32_t sessionNumber);
    void OfferSummary(const std::string* name);
    // The send's state as the state file records it, once the server took it.
    void SaveSendState();

    // A delivery file or the state file starts these.
    void ReceiveByKey(const DeliveryReceiveStart& start);
    void ResumeSend(const DeliverySendState& state);
    // What a delivery file opener acts through: this controller.
    IDeliveryResumeHost& ResumeHost();
    CDeliveryServices& Services() { return *m_services; }
    CDeliveryTxnHost& TxnHost() { return *m_txnHost; }

    // What the summaries and the services read.
    const std::string& GetTicket() const { return m_ticket; }
    // The key a receive logs on with; empty outside a receive.
    const std::string& GetReceiveKey() const { return m_key; }
    const std::string& GetSummary() const { return m_summary; }
    const std::string& GetMessage() const { return m_message; }
    const DeliveryRecipientMap& GetRecipients() const { return m_recipients; }
    int64_t GetTotalSize() const { return m_totalSize; }
    int32_t GetRecipientLimit() const { return m_recipientLimit; }
    // The server's "NumRecipients" at a send logon; 0 gives 99.
    void SetRecipientLimit(int32_t limit);
    void SetKeyInEmail(bool keyInEmail) { m_keyInEmail = keyInEmail; }
    bool IsSummaryUnsaved() const { return m_summaryUnsaved; }
    void SetSummaryUnsaved(bool unsaved) { m_summaryUnsaved = unsaved; }
    bool AsksForFolder() const { return m_askForFolder; }
    bool IsResuming() const { return m_resuming; }
    // The resumed send had asked the server to finish it before it stopped.
    bool WasFinishAskedBefore() const { return m_finishAskedBefore; }
    // The status window's text and bar.
    void ShowProgressText(const std::string& text, int32_t percent);
    // Where the summary of a send is to be saved, kept in its state so that
    // a resume saves it there too; WasSendResumed tells whether the last
    // send was read back from the state file rather than started here.
    void SetSummaryFolder(const std::string& folder) {
        m_summaryFolder = folder;
        m_sendResumed = false;
    }
    const std::string& SummaryFolder() const { return m_summaryFolder; }
    bool WasSendResumed() const { return m_sendResumed; }
    bool IsShuttingDown() const { return m_shuttingDown; }
    // The delivery ended without being done (a failure, a lost connection):
    // its state file stays for the user's resume until the next logon.
    bool HasFailed() const { return m_failed; }
    void MarkFailed() { m_failed = true; }
    // The present delivery's outcome was reported: it has ended.
    bool IsOutcomeReported() const { return m_outcomeReported; }
    // This delivery's record is in the state file: written by it, or read
    // to resume it. Only then can a later start resume it.
    bool HasStateRecord() const { return m_stateRecorded; }
    // The state file holds a record this delivery did not write (one kept
    // from before, which a log-off leaves for the next start).
    bool KeepsEarlierRecord();
    // The send summary of the present keys and price, made when the wizard
    // shows its last page.
    std::string MakeSendSummary();
    void MakeReceiveSummary();

protected:
    // The window side's present status window and wizard (null when none).
    virtual IDelivStatusWindow* StatusWindow() = 0;
    virtual IDelivStatusWindow* CreateStatusWindow() = 0;
    virtual void CloseStatusWindow() = 0;
    virtual ISendWizard* SendWizard() = 0;
    virtual ISendWizard* CreateSendWizard() = 0;
    virtual void QuitApplication() = 0;
    virtual bool LogonWithSavedPassword() = 0;
    // The summary file's bytes went to disk: the send's record says so too,
    // so that a resume does not save it a second time.
    void OnSummarySaved();

private:
    static void PostProgress(const std::string& text, int32_t percent, bool flag);
    void DeliveryProgressCallback(const std::string& text, int32_t percent, bool flag);
    void SendToServices(int32_t code);
    // A resumed send waiting for the user's logon gives way to another
    // delivery started instead; its state file keeps it.
    void DropAwaitedResume();
    // The send read back from the state file was finished by the server
    // before the stop: its summary, if unsaved, and its clean-up are left;
    // the server is not asked again.
    void EndSendFinishedBeforeTheStop(const DeliverySendState& state);
    // Finishes the clean-up of a receive whose delivery arrived whole, which a
    // stop left undone (its state file marked). True when it was the receive
    // of key (folded), which then has nothing left to do and says so.
    bool EndArrivedReceive(const std::string& key);
    // Takes the kept send's record as the current delivery's.
    void TakeResumedSend(const DeliverySendState& state);
    // The send wizard for the source, filled as a send again asks.
    void RunSendWizard(const std::string& source);

    DeliveryRecipientMap m_recipients;
    std::vector<std::string> m_leftOutLinks;
    int64_t m_totalSize = 0;
    int64_t m_progressTotal = 0;
    int64_t m_progressDone = 0;
    int32_t m_recipientCount = 0;
    std::string m_version;
    std::string m_message;
    std::string m_summary;
    std::string m_ticket;
    std::string m_key;
    int32_t m_price = 0;
    // A price answer came; the server's text for it is never kept.
    bool m_priced = false;
    uint64_t m_deliveryId = 0;
    bool m_keyInEmail = false;
    std::unique_ptr<CDeliveryEvents> m_events;
    bool m_reconnecting = false;
    bool m_summaryUnsaved = true;
    bool m_askForFolder = true;
    bool m_resuming = false;
    int64_t m_storedOverhead = 0;
    std::string m_summaryFolder;
    bool m_sendResumed = false;
    bool m_resumeLogonStarted = false;
    // A resumed send found no saved logon: the user's next send logon is its.
    bool m_resumeAwaitsLogon = false;
    // That send, until its logon succeeds: one that fails (a mistyped
    // password) or is cancelled leaves it waiting for the next.
    std::optional<DeliverySendState> m_awaitedResume;
    int32_t m_sessionNumber = 0;
    int32_t m_recipientLimit = 100;
    bool m_shuttingDown = false;
    bool m_failed = false;
    bool m_stateRecorded = false;
    // The delivery's outcome was reported: a cancel that follows it (the
    // log-off's) reports nothing more. Cleared by the next logon.
    bool m_outcomeReported = false;
    // The server forgot the delivery, which ended with that reason.
    bool m_forgotten = false;
    // Where the last receive, logged off unfinished, wrote: the server may
    // tell only after that log-off that it no longer knows the delivery.
    struct ReceiveWork {
        std::string downloadFolder;
        std::string spoolPath;
        std::string deliveryName;
    };
    std::optional<ReceiveWork> m_lastReceive;
    // The user abandoned the receive: what it wrote goes once the log-off ends.
    bool m_abandonReceive = false;
    bool m_abandonSend = false;
    // The mode of the delivery the last log-off ended.
    AppMode m_loggedOffMode = APP_MODE_NONE;
    // The key of a receive given up, kept, for a handed-over ticket: that
    // ticket's receive may replace its record.
    std::string m_givenUpReceiveKey;
    // A kept send the server forgot, sent again: its recipients and message
    // for the wizard, and its packed files, which go once the new send's
    // record replaces its own. Until then a send logon may pass it.
    struct SendAgain {
        std::string recipients;
        std::string message;
        std::string spoolPath;
        std::string scriptPath;
    };
    std::optional<SendAgain> m_sendAgain;
    // The receive restored every file and ended: its spool, script and
    // restore record, kept until then for a resume, go with the log-off.
    bool m_receivedWhole = false;
    // The send's spool and catalogue, kept for a resume until the send is
    // finished, and whether it was.
    std::string m_sendSpoolPath;
    std::string m_sendScriptPath;
    bool m_sentWhole = false;
    bool m_finishAskedBefore = false;
    std::unique_ptr<CDeliveryTxnHost> m_txnHost;
    std::unique_ptr<CDeliveryFacadeHooks> m_facadeHooks;
    std::unique_ptr<CDeliveryServices> m_services;
    std::unique_ptr<IDeliveryResumeHost> m_resumeHost;
    CDeliveryKeys m_keys;
    CDeliveryLock m_lock;
    // What the progress callback last showed.
    std::string m_lastText;
    int32_t m_lastPercent = -1;
    bool m_lastFlag = false;
};

// Runs the work on the user-interface thread, after what was handed over
// before it; at once where no user-interface thread takes work (tests).
void RunOnDeliveryThread(std::function<void()> work);
