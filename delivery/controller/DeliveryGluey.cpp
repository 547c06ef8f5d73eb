#include "delivery/controller/DeliveryGluey.h"

#include "channel/IMessenger.h"
#include "channel/PostMsg.h"
#include "channel/SessionRequestMsg.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "delivery/controller/DeliveryEvents.h"
#include "delivery/controller/DeliveryFacadeHooks.h"
#include "delivery/controller/DeliveryServices.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/controller/DeliveryTxnHost.h"
#include "delivery/controller/IDelivStatusWindow.h"
#include "delivery/controller/ISendWizard.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/packing/DownloadFolder.h"
#include "delivery/state/ArrivedReceive.h"
#include "delivery/state/DeliveryState.h"
#include "delivery/state/RecipientScanner.h"
#include "delivery/state/StateFile.h"
#include "delivery/transactions/FinishDeliveryTxn.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PathNames.h"
#include "foundation/Version.h"
#include "platform/dispatch/Dispatcher.h"
#include "progress/ProgressHandler.h"
#include "server/FacadeHooks.h"
#include "transactions/LoginResponse.h"
#include "transport/IServerCommunication.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

std::atomic<CDeliveryGluey*> s_instance{nullptr};

constexpr uint32_t kSentWithBouncedMail = 0x8804014C;
constexpr uint32_t kSentWithoutSomeMail = 0x8804014D;
constexpr int32_t kCancelledByUser = 0x00040103;
constexpr int32_t kMostWhileRunning = 99;
constexpr uint32_t kNewPriceAsked = 0x88040149;
constexpr int32_t kDefaultRecipientLimit = 99;
constexpr const char* kQuestionMarks = "????????????????????????????????";
constexpr const char* kDeliveryBusy =
    "Another delivery of this user is running.  Start this one once it has ended.";
constexpr const char* kPriceRefused = "The server refused to price this delivery";

std::string Lowered(const std::string& text) {
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// The last component of a path, one trailing separator removed first.
std::string LastComponent(std::string path) {
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// "take/." and "take/sub/.." name the folder take: the delivery is named
// after it, not after the dots.
std::string ResolvedSourcePath(const std::string& path) {
    const std::string last = LastComponent(path);
    if (last != "." && last != "..")
        return path;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

std::string TextOf(const char* text, int32_t length) {
    if (!text)
        return {};
    return length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
}

std::string Now() {
    return DeliveryTimeText(static_cast<int64_t>(std::time(nullptr)));
}

// The deferred follow-ups of a remote log-off: a status record runs only
// plain functions.
void ShowConnectAndLogOff() {
    if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
        gluey->ShowLoginDialog(0);
    if (IServerCommunication* communication = GetServerCommunication())
        communication->PostLogoff();
}

void PostShutdown() {
    if (IMessenger* messenger = IMessenger::GetMessenger())
        messenger->SendMsg(MSG_DELIVERY_SHUTDOWN, HANDLER_DELIVERY, false, true);
}

// The opener of delivery files acts through the controller.
class GlueyResumeHost final : public IDeliveryResumeHost {
public:
    explicit GlueyResumeHost(CDeliveryGluey& gluey) : m_gluey(gluey) {}
    ResumeChoice ConfirmResume() override { return m_gluey.ConfirmResume(); }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        m_gluey.ShowMessage(text, caption);
    }
    void ShowLoginDialog(int32_t page) override { m_gluey.ShowLoginDialog(page); }
    void ShowConnecting() override { m_gluey.ShowConnecting(); }
    void ReceiveByKey(const DeliveryReceiveStart& start) override { m_gluey.ReceiveByKey(start); }
    void ResumeSend(const DeliverySendState& state) override { m_gluey.ResumeSend(state); }
    void ShowTicketUnusable(const std::string& text) override {
        m_gluey.ReleaseDeliveryLockIfIdle();
        m_gluey.ShowTicketUnusable(text);
    }
    void StartWithoutStateFile() override {
        m_gluey.ReleaseDeliveryLockIfIdle();
        m_gluey.StartWithoutStateFile();
    }
    bool HoldDeliveryLock() override { return m_gluey.HoldDeliveryLock(); }
    void KeepForLater(const std::string& text) override {
        // Nothing runs: another copy of the program may resume it.
        m_gluey.ReleaseDeliveryLockIfIdle();
        m_gluey.ShowMessage(text, "");
        m_gluey.ShowLoginDialog(kConnectPageLogon);
    }

private:
    CDeliveryGluey& m_gluey;
};

} // namespace

void RunOnDeliveryThread(std::function<void()> work) {
    vsm::platform::Dispatcher* dispatcher = vsm::platform::uiDispatcher();
    if (dispatcher && dispatcher->post(work))
        return;
    work();
}

CDeliveryGluey::CDeliveryGluey()
    : CMsgHandler(HANDLER_DELIVERY), m_version(GetProductVersion()), m_ticket(kQuestionMarks),
      m_events(std::make_unique<CDeliveryEvents>()),
      m_resumeHost(std::make_unique<GlueyResumeHost>(*this)) {
    RegisterToRcv(MSG_DELIVERY_SHUTDOWN, MsgCallback(this, &CDeliveryGluey::OnShutdownMsg));
    s_instance.store(this);
    m_txnHost = std::make_unique<CDeliveryTxnHost>();
    IDeliveryTxnHost::SetInstance(m_txnHost.get());
    m_facadeHooks = std::make_unique<CDeliveryFacadeHooks>(*this);
    SetFacadeHooks(m_facadeHooks.get());
    m_services = std::make_unique<CDeliveryServices>();
    // The login answer arrives on the transaction thread.
    CLoginResponse::SetRecipientLimitHook([](int32_t limit) {
        RunOnDeliveryThread([limit] {
            if (CDeliveryGluey* gluey = GetInstance())
                gluey->SetRecipientLimit(limit);
        });
    });
    CStatus::SetDeliveryHook({[] {
                                  IServerCommunication* communication = GetServerCommunication();
                                  return communication && communication->IsPaused();
                              },
                              [](bool paused) {
                                  if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
                                      gluey->SetPaused(paused);
                              }});
}

CDeliveryGluey::~CDeliveryGluey() {
    CStatus::SetDeliveryHook({});
    m_recipients.clear();
    IServerCommunication* communication = GetServerCommunication();
    if (communication)
        communication->SetEventsSink(nullptr);
    m_services.reset();
    CLoginResponse::SetRecipientLimitHook(nullptr);
    SetFacadeHooks(nullptr);
    IDeliveryTxnHost::SetInstance(nullptr);
    s_instance.store(nullptr);
}

CDeliveryGluey* CDeliveryGluey::GetInstance() {
    return s_instance.load();
}

IDeliveryResumeHost& CDeliveryGluey::ResumeHost() {
    return *m_resumeHost;
}

// IVsmGluey.

bool CDeliveryGluey::ShutDown() {
    if (IDelivStatusWindow* window = StatusWindow()) {
        if (!window->RequestClose(false))
            return false;
    }
    Logoff(false);
    return true;
}

int32_t CDeliveryGluey::Logon(const std::string& user, const std::string& password) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::Logon");
    if (!HoldDeliveryLock())
        return 0;
    // The logon a resumed send waited for is its own.
    if (std::exchange(m_resumeAwaitsLogon, false))
        m_resumeLogonStarted = true;
    EndArrivedReceive({});
    // A new send would save its state over the kept delivery's record, and
    // with it keys that may live nowhere else.
    if (!m_resuming && !m_sendAgain) {
        if (const std::string kept = DescribeKeptDelivery({}); !kept.empty()) {
            VSM_LOG(LOG_LEVEL_WARNING, "A send was refused: " << kept << " is kept");
            ReleaseDeliveryLockIfIdle();
            ShowLogonRefused(KeptDeliveryBlocksSendText(kept));
            return 0;
        }
    }
    m_outcomeReported = false;
    m_forgotten = false;
    m_lastReceive.reset();
    SendToServices(MSG_DELIVERY_LOGON);
    IServerCommunication* communication = GetServerCommunication();
    if (!communication)
        return 0;
    communication->SetEventsSink(m_events.get());
    CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    const std::string lowerUser = Lowered(user);
    std::string lowerPassword = Lowered(password);
    const std::string versions = "VQS" + m_version;
    VSM_LOG(LOG_LEVEL_INFO, "Versions at Logon: " << versions << ".");
    const int32_t result =
        communication->Logon(lowerUser.c_str(), lowerPassword.c_str(), versions.c_str());
    std::fill(lowerPassword.begin(), lowerPassword.end(), '\0');
    if (result != 0)
        communication->FireOnLogonFailed(result);
    return 0;
}

int32_t CDeliveryGluey::GoToSession(uint32_t sessionNumber) {
    if (IServerCommunication* communication = GetServerCommunication())
        communication->LoadSession(WriteLoadSession(static_cast<int32_t>(sessionNumber)).Release());
    return 0;
}

bool CDeliveryGluey::IsLoggedOn() {
    IServerCommunication* communication = GetServerCommunication();
    return communication && communication->IsLoggedOn();
}

bool CDeliveryGluey::KeepsEarlierRecord() {
    if (m_stateRecorded)
        return false;
    std::string path;
    GetStateFilePath(path);
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

void CDeliveryGluey::Reconnect() {
    if (IServerCommunication* communication = GetServerCommunication())
        communication->Reconnect();
}

void CDeliveryGluey::SendToServices(int32_t code) {
    if (IMessenger* messenger = IMessenger::GetMessenger())
        messenger->SendMsg(code, HANDLER_SERVICES, false, false);
}

// Receiving.

bool CDeliveryGluey::EndArrivedReceive(const std::string& key) {
    const std::optional<ArrivedReceive> arrived = FindArrivedReceive();
    if (!arrived)
        return false;
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::EndArrivedReceive");
    VSM_LOG(LOG_LEVEL_INFO, "Finishing the clean-up of a receive that arrived whole");
    FinishArrivedReceive(*arrived);
    if (key.empty() || FoldDeliveryKey(arrived->state.key) != key)
        return false;
    // That very delivery, opened again or resumed: it is there already.
    m_resuming = false;
    m_stateRecorded = false;
    m_askForFolder = true;
    CStatus::GetStatus()->SetDeliveryLocation({});
    ReleaseDeliveryLockIfIdle();
    CloseLoginProgress();
    const std::string text = "This delivery was received whole into \"" +
                             arrived->state.downloadLocation +
                             "\" before it was stopped; nothing is received again.";
    ShowMessage(text, "");
    ReportOutcome(0, text);
    ShowLoginDialog(0);
    return true;
}

void CDeliveryGluey::ReceiveByKey(const std::string& key) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::ReceiveByKey");
    if (!HoldDeliveryLock())
        return;
    DropAwaitedResume();
    if (EndArrivedReceive(FoldDeliveryKey(key)))
        return;
    // The user has one state file: a new receive would replace the kept
    // delivery's record, and with it keys that may live nowhere else. Asked
    // also while a resume is under way: a send resumed from the Connect
    // dialog keeps its record there, and the kept receive's own key passes,
    // as does the receive the user just gave up for this one.
    const std::string givenUp = std::exchange(m_givenUpReceiveKey, std::string());
    if (const std::string kept = DescribeKeptDelivery(FoldDeliveryKey(key));
        !kept.empty() && (givenUp.empty() || !DescribeKeptDelivery(givenUp).empty())) {
        VSM_LOG(LOG_LEVEL_WARNING, "A receive was refused: " << kept << " is kept");
        ReleaseDeliveryLockIfIdle();
        CloseLoginProgress();
        ShowTicketUnusable(KeptDeliveryBlocksReceiveText(kept));
        return;
    }
    m_outcomeReported = false;
    m_forgotten = false;
    m_lastReceive.reset();
    SendToServices(MSG_DELIVERY_LOGON);
    IServerCommunication* communication = GetServerCommunication();
    if (!communication)
        return;
    m_key = FoldDeliveryKey(key);
    communication->SetEventsSink(m_events.get());
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    m_ticket = GetDeliveryTicket(m_key);
    uint64_t deliveryId = 0;
    // A key whose delivery part names no delivery id (a damaged state file)
    // can only be refused: no server would know it.
    if (DecodeDeliveryPart(m_key, deliveryId) != VSM_OK) {
        ShowLogonError(static_cast<int32_t>(VSM_E_INVALID_DELIVERY_TICKET));
        Logoff(true);
        return;
    }
    m_deliveryId = deliveryId;
    communication->DeliveryLogon(GetRecipientPart(m_key));
}

void CDeliveryGluey::ReceiveByKey(const DeliveryReceiveStart& start) {
    DropAwaitedResume();
    if (start.resuming) {
        CStatus::GetStatus()->SetDeliveryLocation(start.downloadFolder);
        m_askForFolder = false;
        m_resuming = true;
        m_stateRecorded = true;
    }
    ReceiveByKey(start.key);
}

bool CDeliveryGluey::HoldDeliveryLock() {
    if (m_lock.Hold())
        return true;
    VSM_LOG(LOG_LEVEL_WARNING, "Another delivery of this user holds the delivery lock");
    ShowDeliveryBusy(kDeliveryBusy);
    return false;
}

void CDeliveryGluey::ReleaseDeliveryLockIfIdle() {
    if (CStatus::GetStatus()->GetMode() == APP_MODE_NONE)
        m_lock.Release();
}

void CDeliveryGluey::BeginReceive(int64_t total, const std::string& message) {
    CloseLoginProgress();
    IDelivStatusWindow* window = StatusWindow();
    if (!window)
        window = CreateStatusWindow();
    if (window) {
        window->SetDetailsText(m_message);
        window->EnablePause(true);
        window->EnableCancel(true);
        window->SetProgress(-1);
    }
    InitializeProgress(total);
    CStatus* status = CStatus::GetStatus();
    // A mark left by an earlier receive that arrived is not this one's.
    ForgetReceiveArrived();
    if (::SaveReceiveState({m_key, status->GetDeliveryLocation()}))
        m_stateRecorded = true;
    else
        VSM_LOG(LOG_LEVEL_WARNING, "The receive's state could not be saved");
    m_message = message;
    MakeReceiveSummary();
    if (window)
        window->SetDetailsText(m_summary);
    InitializeProgress(m_totalSize);
    const std::string name = status->GetDeliveryName();
    if (!name.empty())
        CProgressHandler::GetInstance()->SetTaskTitle(kDeliveryTaskId, name);
}

void CDeliveryGluey::MakeReceiveSummary() {
    CStatus* status = CStatus::GetStatus();
    m_summary = ::MakeReceiveSummary({Now(), status->GetDeliveryName(), m_totalSize,
                                      status->GetSenderName(), m_key, m_message,
                                      status->GetDeliveryLocation()});
}

// Sending.

void CDeliveryGluey::OnLoggedOn() {
    CStatus* status = CStatus::GetStatus();
    if (status->GetMode() == APP_MODE_SEND_DELIVERY) {
        CloseLoginProgress();
        if (m_resuming && m_resumeLogonStarted) {
            m_awaitedResume.reset();
            StartDelivery();
            return;
        }
        RunSendWizard(status->GetDeliveryLocation());
    } else if (status->GetMode() == APP_MODE_RECEIVE_DELIVERY) {
        SetLoginProgressText("Locating Delivery...");
    }
}

void CDeliveryGluey::SetSourcePath(const std::string& chosen) {
    const std::string path = ResolvedSourcePath(chosen);
    m_totalSize = 0;
    m_storedOverhead = 0;
    SetSummaryFolder({});
    m_leftOutLinks.clear();
    CStatus* status = CStatus::GetStatus();
    status->SetDeliveryLocation(path);
    status->SetDeliveryName(LastComponent(path));
    CDeliveryWorkerControl* worker = CDeliveryWorkerControl::GetInstance();
    worker->Cancel(nullptr);
    worker->StartPack(path, std::string(), kDeliveryTaskId);
}

void CDeliveryGluey::AddLeftOutLink(const std::string& path) {
    m_leftOutLinks.push_back(PathBelowFolder(path, CStatus::GetStatus()->GetDeliveryLocation()));
}

void CDeliveryGluey::SetTotalSize(int64_t bytes) {
    m_totalSize = bytes;
    if (ISendWizard* wizard = SendWizard())
        wizard->PostToPage1(bytes);
}

void CDeliveryGluey::OnPackRefused(const std::string& text) {
    ShowMessage(text, "Error");
    if (ISendWizard* wizard = SendWizard())
        wizard->OnPackRefused();
}

void CDeliveryGluey::OnPackFailed(const std::string& text) {
    ShowMessage(text, "Error");
    if (ISendWizard* wizard = SendWizard())
        wizard->OnPackFailed(text);
}

void CDeliveryGluey::ShowPackingFile(const std::string& name) {
    if (ISendWizard* wizard = SendWizard())
        wizard->SetProcessingText(name);
}

void CDeliveryGluey::SetRecipientLimit(int32_t limit) {
    m_recipientLimit = limit == 0 ? kDefaultRecipientLimit : limit;
}

int32_t CDeliveryGluey::LimitRecipients(const char* text, int32_t length) {
    const int32_t count = CRecipientScanner(text, length, nullptr, m_recipientLimit).Run();
    if (count > m_recipientLimit)
        ShowMessage(RecipientLimitWarning(m_recipientLimit, count), "Warning");
    return std::min(count, m_recipientLimit);
}

void CDeliveryGluey::RequestPrice(const char* recipients, const char* message,
                                  int32_t recipientsLength, int32_t messageLength) {
    m_recipients.clear();
    CRecipientScanner scanner(recipients, recipientsLength, &m_recipients, m_recipientLimit);
    scanner.Run();
    // The scanner merged repeated addresses: price, create and finish all
    // count what the map holds.
    m_recipientCount = static_cast<int32_t>(m_recipients.size());
    if (scanner.Merged() > 0)
        ShowMessage(RepeatedRecipientsNotice(scanner.Merged()), "Warning");
    m_message = TextOf(message, messageLength);
    if (IServerCommunication* communication = GetServerCommunication())
        communication->PriceDelivery(m_totalSize + m_storedOverhead, m_recipientCount);
}

void CDeliveryGluey::OnDeliveryPrice(int32_t cost, const std::string& /*text*/) {
    if (!m_keys.MakeDeliveryKeys(m_recipients)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Too many recipients for delivery keys");
        return;
    }
    m_deliveryId = m_keys.GetDeliveryId();
    m_ticket = m_keys.GetTicket();
    m_price = cost;
    m_priced = true;
    if (ISendWizard* wizard = SendWizard())
        wizard->RefreshSummary(m_recipients, cost);
}

void CDeliveryGluey::OnPriceRefused(int32_t code, const std::string& reason) {
    VSM_LOG(LOG_LEVEL_WARNING,
            "Price refused with code 0x" << std::hex << static_cast<uint32_t>(code));
    const std::string text =
        std::string(kPriceRefused) + (reason.empty() ? std::string(".") : ": " + reason);
    if (ISendWizard* wizard = SendWizard())
        wizard->ShowPriceRefused(text);
}

std::string CDeliveryGluey::MakeSendSummary() {
    CStatus* status = CStatus::GetStatus();
    m_summary =
        ::MakeSendSummary({m_priced ? std::optional<int32_t>(m_price) : std::nullopt, Now(),
                           status->GetDeliveryName(), m_totalSize, status->GetSenderName(),
                           m_recipients, m_message, status->GetDeliveryLocation(), m_leftOutLinks});
    return m_summary;
}

void CDeliveryGluey::StartDelivery() {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::StartDelivery");
    IDelivStatusWindow* window = StatusWindow();
    if (!window)
        window = CreateStatusWindow();
    if (window) {
        window->SetDetailsText(m_summary);
        window->ShowProgress(true);
        window->EnablePause(true);
        window->EnableCancel(true);
        window->SetProgress(-1);
    }
    m_services->SetFinishParams(m_totalSize, &m_recipients, m_keyInEmail);
    CProgressHandler* progress = CProgressHandler::GetInstance();
    if (!m_resuming) {
        progress->AddIndeterminateTask(kDeliveryTaskId, "Creating Delivery...", 1, true,
                                       &CDeliveryGluey::PostProgress);
        if (IServerCommunication* communication = GetServerCommunication())
            m_services->CreateDelivery(*communication, m_totalSize + m_storedOverhead, m_price,
                                       m_recipientCount, m_message);
    } else {
        progress->AddIndeterminateTask(kDeliveryTaskId, "Resuming Delivery...", 1, true, nullptr);
        GoToSession(static_cast<uint32_t>(m_sessionNumber));
    }
}

void CDeliveryGluey::SaveSendState() {
    if (m_resuming)
        return;
    CStatus* status = CStatus::GetStatus();
    DeliverySendState state;
    state.sourcePath = status->GetDeliveryLocation();
    state.deliveryName = status->GetDeliveryName();
    m_services->GetScriptFiles(state.spoolPath, state.scriptPath);
    m_sendSpoolPath = state.spoolPath;
    m_sendScriptPath = state.scriptPath;
    state.totalSize = m_totalSize;
    state.sessionNumber = status->GetSessionId();
    state.keyInEmail = m_keyInEmail;
    state.summaryUnsaved = m_summaryUnsaved;
    state.message = m_message;
    state.summary = m_summary;
    state.deliveryId = m_deliveryId;
    state.ticket = m_ticket;
    state.recipients = m_recipients;
    // A new send has asked nothing yet, whatever an earlier one left.
    ForgetFinishMarks();
    state.summaryFolder = m_summaryFolder;
    if (::SaveSendState(state)) {
        m_stateRecorded = true;
        // The send this one sends again is replaced: its packed files go.
        if (const std::optional<SendAgain> again = std::exchange(m_sendAgain, std::nullopt)) {
            for (const std::string& file : {again->spoolPath, again->scriptPath})
                if (!file.empty() && file != state.spoolPath && file != state.scriptPath)
                    std::remove(file.c_str());
        }
    } else
        VSM_LOG(LOG_LEVEL_WARNING, "The send's state could not be saved");
}

void CDeliveryGluey::ResumeSend(const DeliverySendState& state) {
    CStatus* status = CStatus::GetStatus();
    status->SetDeliveryLocation(state.sourcePath);
    status->SetDeliveryName(state.deliveryName);
    if (WasSendFinished(state.deliveryId)) {
        EndSendFinishedBeforeTheStop(state);
        return;
    }
    if (const std::string problem = m_services->RestoreScript(state.spoolPath, state.scriptPath);
        !problem.empty()) {
        // Not done, and not abandoned: the state file stays for the user to
        // discard or mend.
        const std::string text = "Unable to resume delivery: " + problem + ".";
        ShowMessage(text, "");
        ReportOutcome(VSM_E_FILE_NOT_FOUND, text);
        status->SetDeliveryLocation({});
        status->SetDeliveryName({});
        ShowLoginDialog(0);
        return;
    }
    TakeResumedSend(state);
    m_resumeLogonStarted = LogonWithSavedPassword();
    if (!m_resumeLogonStarted) {
        // Without a saved logon the user logs on as its sender on the Send
        // Delivery page, and that logon continues it: a new send started
        // there would take the kept one's place, and its keys.
        m_resumeAwaitsLogon = true;
        m_awaitedResume = state;
        ShowLoginDialog(kConnectPageSendDelivery);
    }
}

void CDeliveryGluey::TakeResumedSend(const DeliverySendState& state) {
    CStatus* status = CStatus::GetStatus();
    status->SetDeliveryLocation(state.sourcePath);
    status->SetDeliveryName(state.deliveryName);
    m_sendSpoolPath = state.spoolPath;
    m_sendScriptPath = state.scriptPath;
    m_finishAskedBefore = WasFinishAsked();
    m_totalSize = state.totalSize;
    m_sessionNumber = state.sessionNumber;
    m_keyInEmail = state.keyInEmail;
    m_summaryUnsaved = state.summaryUnsaved;
    m_message = state.message;
    m_summary = state.summary;
    m_deliveryId = state.deliveryId;
    m_ticket = state.ticket;
    m_keys.Restore(state.deliveryId, state.ticket);
    m_recipients = state.recipients;
    m_recipientCount = static_cast<int32_t>(m_recipients.size());
    m_summaryFolder = state.summaryFolder;
    m_sendResumed = true;
    m_resuming = true;
    m_stateRecorded = true;
}

void CDeliveryGluey::EndSendFinishedBeforeTheStop(const DeliverySendState& state) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::EndSendFinishedBeforeTheStop");
    VSM_LOG(LOG_LEVEL_INFO, "The server finished this delivery before the stop; only its "
                            "clean-up is left");
    m_outcomeReported = false;
    m_forgotten = false;
    m_keyInEmail = state.keyInEmail;
    m_summaryUnsaved = state.summaryUnsaved;
    m_summary = state.summary;
    m_summaryFolder = state.summaryFolder;
    m_sendResumed = true;
    m_deliveryId = state.deliveryId;
    m_ticket = state.ticket;
    m_recipients = state.recipients;
    m_totalSize = state.totalSize;
    // Its log-off is the delivery controller's, as at the end of any send.
    CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    IDelivStatusWindow* window = StatusWindow();
    if (!window)
        window = CreateStatusWindow();
    if (window) {
        window->SetDetailsText(m_summary);
        window->SetStatusText(kFinishedBeforeTheStopText);
    }
    // The keys may live only in the summary: offered before the record
    // that also holds them goes, and told to it, should this run stop too.
    m_stateRecorded = true;
    OfferSummary(nullptr);
    if (DeleteStateFile())
        CDeliveryScript::RemoveSendFiles(state.spoolPath, state.scriptPath);
    m_stateRecorded = false;
    OnDeliveryFinished(0, CFinishDeliveryTxn::kSentText);
}

void CDeliveryGluey::DropAwaitedResume() {
    m_awaitedResume.reset();
    if (!std::exchange(m_resumeAwaitsLogon, false))
        return;
    // Another delivery is asked for instead: the send stays kept, as its
    // state file has it, for a later start, and refuses what would replace
    // it.
    VSM_LOG(LOG_LEVEL_INFO, "The resumed send waiting for a logon stays kept");
    m_services->ReleaseScript();
    m_resuming = false;
    m_stateRecorded = false;
    m_sendResumed = false;
    m_recipients.clear();
    m_recipientCount = 0;
    m_message.clear();
    m_summary.clear();
    m_ticket = kQuestionMarks;
    m_deliveryId = 0;
    m_sessionNumber = 0;
    m_totalSize = 0;
    m_sendSpoolPath.clear();
    m_sendScriptPath.clear();
    CStatus* status = CStatus::GetStatus();
    status->SetDeliveryLocation({});
    status->SetDeliveryName({});
}

// Progress.

void CDeliveryGluey::InitializeProgress(int64_t total) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::InitializeProgress");
    m_totalSize = total;
    m_progressDone = 0;
    m_lastText.clear();
    m_lastPercent = -1;
    m_lastFlag = false;
    CStatus* status = CStatus::GetStatus();
    const bool receiving = status->GetMode() != APP_MODE_SEND_DELIVERY;
    const std::string statusText = receiving ? "Requesting" : m_resuming ? "Resuming" : "Preparing";
    const std::string title = receiving ? std::string("Delivery") : status->GetDeliveryName();
    m_progressTotal = total;
    CProgressHandler::GetInstance()->AddAggregateTask(kDeliveryTaskId, statusText, title, total,
                                                      receiving, &CDeliveryGluey::PostProgress);
}

// The progress handler calls from any thread, under its lock: the window
// work waits for the user-interface thread.
void CDeliveryGluey::PostProgress(const std::string& text, int32_t percent, bool flag) {
    // Work can outrun the size a delivery was announced with; the bar shows
    // it whole only once the delivery has ended well.
    percent = std::min(percent, kMostWhileRunning);
    RunOnDeliveryThread([text, percent, flag] {
        if (CDeliveryGluey* gluey = GetInstance())
            gluey->DeliveryProgressCallback(text, percent, flag);
    });
}

void CDeliveryGluey::DeliveryProgressCallback(const std::string& text, int32_t percent, bool flag) {
    IDelivStatusWindow* window = StatusWindow();
    if (!window || (text == m_lastText && percent == m_lastPercent && flag == m_lastFlag))
        return;
    m_lastText = text;
    m_lastPercent = percent;
    m_lastFlag = flag;
    IServerCommunication* communication = GetServerCommunication();
    const bool paused = communication && communication->IsPaused();
    if (!window->IsProgressBusy())
        window->SetProgress(percent);
    window->SetStatusText(paused ? std::string("Paused") : text);
    window->SetBusy(!paused && (flag || m_reconnecting));
}

void CDeliveryGluey::ShowProgressText(const std::string& text, int32_t percent) {
    DeliveryProgressCallback(text, percent, false);
}

void CDeliveryGluey::SetPaused(bool paused) {
    IServerCommunication* communication = GetServerCommunication();
    if (!communication || !communication->IsLoggedOn() || communication->IsPaused() == paused)
        return;
    CDeliveryWorkerControl::GetInstance()->SetPaused(paused);
    communication->Pause(CPauseMsg::Write(paused).Release());
}

bool CDeliveryGluey::ConfirmAbort(AppMode wanted) {
    CStatus* status = CStatus::GetStatus();
    if (status->IsModal())
        return false;
    const AppMode mode = status->GetMode();
    if (mode == APP_MODE_NONE)
        return true;
    const bool sending = mode == APP_MODE_SEND_DELIVERY;
    const std::string running = sending ? "A send delivery operation is currently in progress."
                                : wanted == APP_MODE_SEND_DELIVERY
                                    ? "A receive delivery operation is currently in progress."
                                    : "A delivery operation is already in progress.";
    // A receive would save its state over the send's record, the only copy
    // of its keys: the send goes on, and the user hears why.
    if (sending && wanted == APP_MODE_RECEIVE_DELIVERY && (m_stateRecorded || m_resuming)) {
        ShowMessageWithUrl(running + "  Its keys are kept only in its state file, which "
                                     "receiving another delivery would replace, so the send goes "
                                     "on.  Open the delivery ticket again once it has ended.",
                           std::string(), false);
        return false;
    }
    std::string question = running + "  If you proceed, ";
    if (sending && !m_stateRecorded)
        question += "the send is cancelled; nothing of it has been sent yet.";
    else if (wanted == APP_MODE_COLLABORATION)
        question += "it stops and is kept: the next start offers to resume it.";
    else if (sending)
        question += "it stops and is kept: the next start offers to resume it; no other "
                    "delivery can be received until then.";
    else
        question += "it stops and is kept: what it wrote stays, and opening its ticket again "
                    "into the same folder goes on with it.";
    if (wanted == APP_MODE_RECEIVE_DELIVERY)
        question += "  The delivery ticket then opens.";
    // The application may have begun to close while the user decided.
    if (!ShowMessageWithUrl(question, std::string(), true) || m_shuttingDown)
        return false;
    // Ended while the user decided (cancelled, or failed): nothing is left
    // to give up, and its state file is no longer this question's to keep.
    if (status->GetMode() == APP_MODE_NONE)
        return true;
    if (status->IsModal()) {
        status->QueueDeferredAction(&ShowConnectAndLogOff);
        return true;
    }
    if (ISendWizard* wizard = SendWizard())
        wizard->Close(false);
    // The window goes now, without a log-off of its own to come, which would
    // end the delivery the caller starts next.
    if (IDelivStatusWindow* window = StatusWindow())
        window->RequestClose(true);
    // The ticket's receive may replace the record of the receive given up
    // for it, once it begins, as a receive resumed by its own ticket does.
    m_givenUpReceiveKey = mode == APP_MODE_RECEIVE_DELIVERY && wanted == APP_MODE_RECEIVE_DELIVERY
                              ? m_key
                              : std::string();
    // Given up for another, not lost: its state file and work files stay, so
    // that opening it again resumes it.
    KeepStateFile();
    Logoff(wanted != APP_MODE_RECEIVE_DELIVERY);
    return true;
}

void CDeliveryGluey::OnStatusText(const std::string&, bool) {}

void CDeliveryGluey::OnReconnecting() {
    m_reconnecting = true;
    if (IDelivStatusWindow* window = StatusWindow()) {
        InitializeProgress(m_totalSize);
        window->ShowReconnecting();
    } else if (ISendWizard* wizard = SendWizard()) {
        wizard->ShowReconnecting();
    }
}

void CDeliveryGluey::OnReconnectDone() {
    m_reconnecting = false;
    if (IDelivStatusWindow* window = StatusWindow())
        window->HideReconnecting();
    else if (ISendWizard* wizard = SendWizard())
        wizard->HideReconnecting();
    CloseReconnectLogonProgress();
    CProgressHandler::GetInstance()->RemoveTask(kReconnectTaskId);
    // The time the link was down is no measure of the work still to do:
    // the estimate starts again from the work done once it is back.
    CProgressHandler::GetInstance()->ResetTaskTimer(kDeliveryTaskId);
}

void CDeliveryGluey::CloseReconnectLogonProgress() {
    // With the delivery's status window up, a logon progress box is the
    // reconnect's: left over the window it hides the bar, and its Cancel
    // would log the delivery off.
    if (StatusWindow())
        CloseLoginProgress();
}

void CDeliveryGluey::OnLoadSessionRequest(int32_t sessionNumber) {
    GoToSession(static_cast<uint32_t>(sessionNumber));
}

// Endings.

void CDeliveryGluey::OnTransferEnded(int32_t code, const std::string& text, int32_t value) {
    if (code == kCancelledByUser)
        return;
    if (IDelivStatusWindow* window = StatusWindow()) {
        window->ShowProgress(false);
        window->ShowPause(false);
        window->SetCancelText("OK");
    }
    CProgressHandler::GetInstance()->RemoveTask(kDeliveryTaskId);
    // Whole only when it is done; otherwise the bar stays where it stopped.
    const int32_t stoppedAt = std::max(m_lastPercent, 0);
    ShowProgressText(text, code == 0 ? 100 : stoppedAt);
    if (static_cast<uint32_t>(code) != kNewPriceAsked) {
        ReportOutcome(code, text);
        return;
    }
    if (ShowMessageWithUrl(text, std::string(), true)) {
        m_price = value;
        StartDelivery();
    } else {
        ShowProgressText("Cancelled", stoppedAt);
        ReportOutcome(kCancelledByUser, "Cancelled");
    }
}

void CDeliveryGluey::OnDeliveryFinished(int32_t code, const std::string& text) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::OnDeliveryFinished");
    // A reconnect's logon may have put its progress box over the status
    // window; left there it would spin over a delivery that has ended.
    CloseLoginProgress();
    std::string shown = text;
    const uint32_t unsignedCode = static_cast<uint32_t>(code);
    if (unsignedCode == kSentWithBouncedMail || unsignedCode == kSentWithoutSomeMail) {
        VSM_LOG(LOG_LEVEL_WARNING, "Delivery sent with finish code 0x" << std::hex << unsignedCode);
        code = 0;
        shown = "Delivery sent successfully";
    }
    if (m_outcomeReported && code == DELIVERY_CANCELLED) {
        VSM_LOG(LOG_LEVEL_INFO, "The cancel of a delivery that already ended: " << text);
        return;
    }
    // Its transfers end after it, each with a failure of its own that would
    // hide why.
    if (m_forgotten) {
        VSM_LOG(LOG_LEVEL_INFO, "An end of a delivery the server forgot: " << text);
        return;
    }
    m_outcomeReported = true;
    // One that left out files this system cannot restore completed too: a
    // resume would only leave them out again.
    if ((code == 0 || code == DELIVERY_NOT_ALL_RESTORED) &&
        CStatus::GetStatus()->GetMode() == APP_MODE_RECEIVE_DELIVERY)
        m_receivedWhole = true;
    if (code == 0 && CStatus::GetStatus()->GetMode() == APP_MODE_SEND_DELIVERY)
        m_sentWhole = true;
    // A cancel is the user's, not a failure.
    if (VsmFailed(code))
        MarkFailed();
    // A receive that failed while unpacking has logged off before it ends
    // here: it still ends as a receive, offering no send summary (its key).
    const AppMode mode = CStatus::GetStatus()->GetMode();
    const bool receiving = mode == APP_MODE_RECEIVE_DELIVERY ||
                           (mode == APP_MODE_NONE && m_loggedOffMode == APP_MODE_RECEIVE_DELIVERY);
    IDelivStatusWindow* window = StatusWindow();
    if (window) {
        if (receiving) {
            window->SetPauseText("Close");
            window->EnablePause(true);
            window->SetCancelText("Quit");
            window->EnableCancel(true);
        } else {
            window->ShowPause(false);
            window->EnableCancel(true);
            window->SetCancelText("Close");
        }
        window->ShowProgress(false);
        // Ended, nothing reconnects any more: its reason stands alone.
        window->HideReconnecting();
        window->SetStatusText(shown);
        window->SetBusy(false);
    }
    SetFolderToOpen(code);
    ReportOutcome(code, shown);
    if (window && !m_shuttingDown) {
        if (IServerCommunication* communication = GetServerCommunication())
            communication->PostLogoff();
    }
}

void CDeliveryGluey::OnDeliveryForgotten() {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::OnDeliveryForgotten");
    if (m_forgotten)
        return;
    CStatus* status = CStatus::GetStatus();
    std::string text = kDeliveryForgottenText;
    const auto removedFrom = [&text](std::string folder) {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty())
            text += "  What it wrote in \"" + folder + "\" is removed.";
    };
    if (status->GetMode() == APP_MODE_RECEIVE_DELIVERY) {
        // Nothing could fetch the rest: the log-off that follows removes
        // what it wrote, and the user learns where that was.
        AbandonReceive();
        removedFrom(status->GetDownloadFolder());
    } else if (const std::optional<ReceiveWork> work = std::exchange(m_lastReceive, std::nullopt);
               work && status->GetMode() == APP_MODE_NONE) {
        // Logged off already (the reconnect's failed logon did): what it
        // wrote goes now, once its worker has stopped.
        CDeliveryWorkerControl::GetInstance()->CancelAndWait();
        DeleteStateFile();
        RemoveReceivedFiles(work->downloadFolder, work->spoolPath, work->deliveryName);
        removedFrom(work->downloadFolder);
    } else if (status->GetMode() == APP_MODE_SEND_DELIVERY && HasStateRecord()) {
        MarkFailed();
        text += "  It is kept: the next start offers to send it again or to abandon it.";
    }
    VSM_LOG(LOG_LEVEL_ERROR, text);
    OnDeliveryFinished(VSM_E_OBJECT_DELETED, text);
    m_forgotten = true;
}

void CDeliveryGluey::OnResumedSendForgotten() {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::OnResumedSendForgotten");
    CStatus* status = CStatus::GetStatus();
    const std::string source = status->GetDeliveryLocation();
    VSM_LOG(LOG_LEVEL_ERROR, "The server no longer knows the delivery being resumed");
    const IDeliveryUi::ForgottenSend choice = AskAboutForgottenSend(
        std::string(kDeliveryForgottenText) + "\n\nSend \"" + status->GetDeliveryName() +
        "\" again as a new delivery?  Yes packs its files again and gives each recipient a new "
        "key; No abandons it; Cancel keeps it for a later start.");
    if (choice == IDeliveryUi::ForgottenSend::Keep) {
        OnDeliveryForgotten();
        return;
    }
    const auto closeStatusWindow = [this] {
        if (IDelivStatusWindow* window = StatusWindow())
            window->RequestClose(true);
        CProgressHandler::GetInstance()->RemoveTask(kDeliveryTaskId);
    };
    if (choice == IDeliveryUi::ForgottenSend::Abandon) {
        // The kept delivery is over: no start asks about it again, and its
        // packed files go with it.
        DeleteStateFile();
        CDeliveryScript::RemoveSendFiles(m_sendSpoolPath, m_sendScriptPath);
        m_services->DiscardScript();
        m_stateRecorded = false;
        m_failed = false;
        closeStatusWindow();
        ReportOutcome(VSM_E_OBJECT_DELETED,
                      std::string(kDeliveryForgottenText) + "  It was abandoned.");
        Logoff(true);
        return;
    }
    // The wizard starts a new delivery of the same source to the same
    // recipients, priced and keyed afresh, once logged on as the sender again
    // where the link went. The kept record, the only copy of the recipients,
    // stays with its packed files until the new send records its own: a
    // wizard cancelled leaves it for the next start to ask about again.
    SendAgain again;
    for (const auto& [address, key] : m_recipients)
        again.recipients += (again.recipients.empty() ? "" : ", ") + address;
    again.message = m_message;
    again.spoolPath = m_sendSpoolPath;
    again.scriptPath = m_sendScriptPath;
    m_services->ReleaseScript();
    m_sendSpoolPath.clear();
    m_sendScriptPath.clear();
    m_stateRecorded = false;
    m_failed = false;
    m_resuming = false;
    m_resumeLogonStarted = false;
    m_recipients.clear();
    m_ticket = kQuestionMarks;
    m_deliveryId = 0;
    m_sessionNumber = 0;
    closeStatusWindow();
    if (!IsLoggedOn()) {
        Logoff(false);
        m_sendAgain = std::move(again);
        status->SetDeliveryLocation(source);
        if (!LogonWithSavedPassword()) {
            status->SetDeliveryLocation({});
            ShowLoginDialog(0);
        }
        return;
    }
    m_sendAgain = std::move(again);
    RunSendWizard(source);
}

void CDeliveryGluey::RunSendWizard(const std::string& source) {
    m_summaryUnsaved = true;
    ISendWizard* wizard = CreateSendWizard();
    if (!wizard)
        return;
    if (m_sendAgain)
        wizard->FillRecipientsAndMessage(m_sendAgain->recipients, m_sendAgain->message);
    wizard->Run(source);
}

void CDeliveryGluey::Logoff(bool showLogonDialog) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryGluey::Logoff");
    VSM_LOG(LOG_LEVEL_INFO, "Logging off");
    CloseReconnectLogonProgress();
    // A wizard still up (the reconnect box's Logoff) has no logon left to
    // send with: it goes rather than stay under the Connect dialog that
    // follows. Ended as accepted, its run adds no log-off of its own.
    if (ISendWizard* wizard = SendWizard())
        wizard->Close(false);
    // A send again not recorded yet leaves the kept one as it is.
    m_sendAgain.reset();
    m_recipients.clear();
    m_leftOutLinks.clear();
    CStatus* status = CStatus::GetStatus();
    // Given up while its connection is down (the reconnect box's Logoff), a
    // delivery is interrupted, not done: its state file stays for a resume (a
    // send's holds the only copy of its keys), and it ends in its status
    // window with the reason, whose Close brings the Connect dialog.
    if (m_reconnecting && !m_outcomeReported && !m_abandonReceive &&
        status->GetMode() != APP_MODE_NONE) {
        OnReconnectDone();
        if (StatusWindow()) {
            OnDeliveryFinished(static_cast<int32_t>(VSM_E_CONNECTION),
                               status->GetMode() == APP_MODE_RECEIVE_DELIVERY
                                   ? kLoggedOffReconnectingReceiveText
                                   : kLoggedOffReconnectingText);
            showLogonDialog = false;
        } else {
            MarkFailed();
        }
    }
    const bool abandon =
        std::exchange(m_abandonReceive, false) && status->GetMode() == APP_MODE_RECEIVE_DELIVERY;
    const bool abandonSend =
        std::exchange(m_abandonSend, false) && status->GetMode() == APP_MODE_SEND_DELIVERY;
    // What is removed below must not be written again by a worker that has
    // not yet reached its next check of the cancel.
    if (abandon)
        CDeliveryWorkerControl::GetInstance()->CancelAndWait();
    else
        CDeliveryWorkerControl::GetInstance()->Cancel(nullptr);
    const std::string downloadFolder = status->GetDownloadFolder();
    const std::string deliveryName = status->GetDeliveryName();
    const std::string spoolPath = m_txnHost->GetDownloadSpoolName();
    // Packed but never recorded, a send leaves nothing to resume from.
    if (status->GetMode() == APP_MODE_SEND_DELIVERY && !m_stateRecorded && !m_resuming)
        m_services->DiscardScript();
    m_lastReceive.reset();
    if (status->GetMode() == APP_MODE_RECEIVE_DELIVERY && !abandon && !m_receivedWhole &&
        !downloadFolder.empty() && !spoolPath.empty())
        m_lastReceive = ReceiveWork{downloadFolder, spoolPath, deliveryName};
    status->SetDeliveryLocation({});
    if (status->GetMode() != APP_MODE_NONE)
        m_loggedOffMode = status->GetMode();
    status->SetMode(APP_MODE_NONE);
    status->SetDownloadFolder({});
    status->SetDeliveryName({});
    // A delivery that failed keeps its state file: only the user drops it.
    // One abandoned goes, also when its connection is gone. A file this
    // delivery did not record is an earlier one's, kept to resume.
    // Its packed files go once its transfers stopped (below).
    std::optional<std::pair<std::string, std::string>> sendGivenUp;
    const bool receivedWhole = std::exchange(m_receivedWhole, false);
    bool workRemoved = false;
    if (m_stateRecorded && ((IsLoggedOn() && !m_failed) || abandon || abandonSend)) {
        std::string path;
        GetStateFilePath(path);
        // Arrived whole, its work files go before its state file: the mark
        // made first tells a start stopped in between to finish that, not
        // to receive the delivery again.
        if (!path.empty() && receivedWhole && MarkReceiveArrived(spoolPath)) {
            FinishArrivedReceive({{}, spoolPath});
            workRemoved = true;
        } else if (!path.empty()) {
            DeleteStateFile();
        }
        // Finished, the send has nothing left to resume.
        if (m_sentWhole) {
            for (const std::string* file : {&m_sendSpoolPath, &m_sendScriptPath})
                if (!file->empty())
                    std::remove(file->c_str());
        } else if (!m_sendSpoolPath.empty() || !m_sendScriptPath.empty()) {
            // Cancelled: nothing resumes from them either.
            sendGivenUp.emplace(m_sendSpoolPath, m_sendScriptPath);
        }
    }
    m_sentWhole = false;
    m_finishAskedBefore = false;
    m_sendSpoolPath.clear();
    m_sendScriptPath.clear();
    m_failed = false;
    // Kept or unmarked, the state file stays or went first: never a state
    // file without them.
    if (receivedWhole && !workRemoved)
        RemoveReceiveWorkFiles(spoolPath);
    // The state file left by a log-off while not logged on is an interrupted
    // delivery's from here on; a resumed send awaiting its logon still holds
    // it.
    if (!m_awaitedResume)
        m_lock.Release();
    m_key.clear();
    m_message.clear();
    m_totalSize = 0;
    m_storedOverhead = 0;
    m_recipientCount = 0;
    m_price = 0;
    m_priced = false;
    m_ticket = kQuestionMarks;
    m_resuming = false;
    m_stateRecorded = false;
    m_resumeLogonStarted = false;
    m_resumeAwaitsLogon = false;
    m_askForFolder = true;
    m_sessionNumber = 0;
    m_txnHost->SetDownloadSpoolName({});
    CProgressHandler::GetInstance()->RemoveTask(kDeliveryTaskId);
    SendToServices(MSG_DELIVERY_LOGOFF);
    if (IServerCommunication* communication = GetServerCommunication()) {
        communication->ResetReconnectDelay();
        communication->Logoff();
    }
    // After the transfers stopped: none of them writes again.
    if (abandon)
        RemoveReceivedFiles(downloadFolder, spoolPath, deliveryName);
    if (sendGivenUp)
        CDeliveryScript::RemoveSendFiles(sendGivenUp->first, sendGivenUp->second);
    // Its logon failed or was cancelled: the resumed send waits for the
    // user's next logon on the Send Delivery page, as before that logon.
    if (m_awaitedResume) {
        TakeResumedSend(*m_awaitedResume);
        m_resumeAwaitsLogon = true;
    }
    if (showLogonDialog)
        ShowLoginDialog(0);
}

void CDeliveryGluey::OnRemoteLogoff(const std::string& text) {
    std::string message = text;
    CStatus::DeferredAction action = &ShowConnectAndLogOff;
    CStatus* status = CStatus::GetStatus();
    if (IsLoggedOn() && status->GetMode() == APP_MODE_SEND_DELIVERY && StatusWindow()) {
        message = "VesmarDelivery must now quit because user " + status->GetUserName() +
                  "\r\nhas logged on from another computer.\r\n\r\nYou can resume this "
                  "delivery the next time you launch\r\nVesmarDelivery.";
        action = &PostShutdown;
    }
    ShowMessage(message, "Warning");
    if (status->IsModal())
        status->QueueDeferredAction(action);
    else
        action();
}

void CDeliveryGluey::OnShutdownMsg(CVsmMsg* block) {
    m_shuttingDown = true;
    CDeliveryWorkerControl::GetInstance()->Cancel(nullptr);
    if (IServerCommunication* communication = GetServerCommunication())
        communication->Logoff();
    if (StatusWindow())
        CloseStatusWindow();
    else
        QuitApplication();
    CVsmMsg::Free(block);
}

void CDeliveryGluey::OnSummarySaved() {
    m_summaryUnsaved = false;
    if (m_stateRecorded && !RecordSummarySaved(m_deliveryId))
        VSM_LOG(LOG_LEVEL_WARNING, "The send's record could not be told its summary was saved");
}

void CDeliveryGluey::OfferSummary(const std::string* name) {
    if (!m_summaryUnsaved)
        return;
    m_summaryUnsaved = false;
    if (ShowKeyWarnings(!m_keyInEmail))
        SaveSummary(name);
}
