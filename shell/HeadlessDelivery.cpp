#include "shell/HeadlessDelivery.h"

#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/controller/IDelivStatusWindow.h"
#include "delivery/controller/ISendWizard.h"
#include "delivery/state/ArrivedReceive.h"
#include "delivery/state/StateFile.h"
#include "foundation/PathNames.h"
#include "platform/UserFolders.h"
#include "platform/dispatch/Dispatcher.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessOutput.h"
#include "shell/LogonFile.h"
#include "shell/ReconnectFailure.h"
#include "transport/IServerCommunication.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vsm::shell {
namespace {

constexpr size_t kMaxRecipientsBytes = 64 * 1024;
constexpr int kMillisecondsPerSecond = 1000;
constexpr int kReconnectsBeforeGivingUp = 2;
// What a delivery that stops unfinished leaves, said as it is.
constexpr const char* kKeptText = "it is kept and resumes at the next start (-autoResume).";

void Later(std::function<void()> work) {
    platform::Dispatcher* dispatcher = platform::uiDispatcher();
    if (!dispatcher || !dispatcher->post(work))
        work();
}

// Why the folder named to receive into cannot take a delivery; empty when it
// can.
std::string DownloadFolderProblem(const std::string& folder) {
    const std::string named = "the download folder \"" + folder + "\" ";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return named + "cannot be used: " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return named + "is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return named + "cannot be written: " + std::strerror(errno);
    return {};
}

std::string ValueOf(const CCommandLineInfoEx& line, const char* flag) {
    const std::optional<std::string> value = line.Lookup(flag);
    return value && *value != "TRUE" ? *value : std::string();
}

// Why the summary cannot be saved in folder; empty when it can (or when no
// folder is named).
std::string UnusableSummaryFolder(const std::string& folder) {
    if (folder.empty())
        return {};
    struct stat info {};
    std::string reason;
    if (::stat(folder.c_str(), &info) != 0)
        reason = std::strerror(errno);
    else if (!S_ISDIR(info.st_mode))
        reason = "it is not a folder";
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        reason = std::strerror(errno);
    return reason.empty() ? std::string()
                          : "the summary folder \"" + folder + "\" cannot be used: " + reason +
                                "; nothing was sent.";
}

} // namespace

HeadlessDeliveryOptions HeadlessDeliveryOptions::FromCommandLine(const CCommandLineInfoEx& line) {
    HeadlessDeliveryOptions options;
    options.source = ValueOf(line, "deliverySource");
    // The send's state keeps the source for a resume, which may start in
    // another folder: a relative name is taken as this start's folder names it.
    std::error_code error;
    if (const std::filesystem::path absolute = std::filesystem::absolute(options.source, error);
        !options.source.empty() && !error)
        options.source = absolute.string();
    options.recipientsFile = ValueOf(line, "deliveryRecipients");
    options.message = ValueOf(line, "deliveryMessage");
    options.keyInEmail = line.Lookup("keyInEmail").has_value();
    options.summaryFolder = ValueOf(line, "summaryFolder");
    options.downloadFolder = ValueOf(line, "downloadFolder");
    options.autoResume = line.Lookup("autoResume").has_value();
    for (const char* flag :
         {"deliverySource", "deliveryRecipients", "deliveryMessage", "keyInEmail"})
        options.asksToSend = options.asksToSend || line.Lookup(flag).has_value();
    return options;
}

// The status window as lines: each new status text once, and the end.
class HeadlessDeliveryUi::StatusLines final : public IDelivStatusWindow {
public:
    explicit StatusLines(HeadlessDeliveryUi& ui) : m_ui(ui) {}

    void SetStatusText(const std::string& text) override {
        // A signal's stop said what becomes of the delivery: the cancel of
        // its transfers that the close brings is not the user's.
        if (text.empty() || text == m_text || m_ui.m_stoppedBySignal)
            return;
        m_text = text;
        m_ui.m_output.Line("delivery", text);
    }
    void SetBusy(bool) override {}
    void EnablePause(bool) override {}
    void ShowPause(bool) override {}
    void SetPauseText(const std::string& text) override {
        // A finished receive offers Close in place of Pause.
        if (text == "Close")
            Ended(false);
    }
    void EnableCancel(bool) override {}
    void SetCancelText(const std::string& text) override {
        if (text == "Close" || text == "OK")
            Ended(true);
    }
    void SetProgress(int32_t percent) override {
        m_busy = percent == -1 ? true : m_busy;
        m_ui.OnProgress(percent);
    }
    bool IsProgressBusy() override { return false; }
    void EnableProgress(bool) override {}
    void ShowProgress(bool) override {}
    // The details hold the summary, with the keys: never shown here.
    void SetDetailsText(const std::string&) override {}
    bool RequestClose(bool) override { return true; }
    // Pause and Cancel give way to Close once the delivery ended.
    bool HasEnded() const { return m_ended; }
    void ShowReconnecting() override { m_ui.OnReconnectAttempt(); }
    void HideReconnecting() override {}

private:
    void Ended(bool sending) {
        if (m_ended)
            return;
        m_ended = true;
        Later([ui = &m_ui, sending] { ui->OnDeliveryEnded(sending); });
    }

    HeadlessDeliveryUi& m_ui;
    std::string m_text;
    bool m_busy = false;
    bool m_ended = false;
};

// The send wizard's pages answered from the command line.
class HeadlessDeliveryUi::Wizard final : public ISendWizard {
public:
    explicit Wizard(HeadlessDeliveryUi& ui) : m_ui(ui) {}

    void Run(const std::string& path) override {
        const std::string source = m_ui.m_options.source.empty() ? path : m_ui.m_options.source;
        CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
        if (source.empty() || !gluey) {
            m_ui.m_output.Line("error", "nothing to send: -deliverySource names no path");
            RecordExitFailure(ExitStatus::UnusableInput);
            m_ui.Quit();
            return;
        }
        // Without the key in the e-mail the keys live only in the summary:
        // a folder that cannot take it is refused before anything is priced.
        if (const std::string problem = UnusableSummaryFolder(m_ui.m_options.summaryFolder);
            !problem.empty()) {
            m_ui.m_output.Line("error", problem);
            RecordExitFailure(ExitStatus::UnusableInput);
            m_ui.Quit();
            return;
        }
        m_ui.m_output.Line("delivery", "packing " + source);
        gluey->SetSourcePath(source);
    }
    // The command line names the recipients and the message.
    void FillRecipientsAndMessage(const std::string&, const std::string&) override {}
    void SetProcessingText(const std::string&) override {}
    void PostToPage1(int64_t total) override {
        m_ui.m_output.Line("delivery", "packed " + FormatDeliverySize(total) + " (" +
                                           std::to_string(total) + " bytes)");
        CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
        if (gluey)
            for (const std::string& link : gluey->GetLeftOutLinks())
                m_ui.m_output.Line("delivery", "left out " + link + ": links are not delivered");
        std::string recipients;
        if (!gluey || m_ui.m_options.recipientsFile.empty() ||
            !ReadFileHead(m_ui.m_options.recipientsFile, kMaxRecipientsBytes, recipients)) {
            m_ui.m_output.Line("error",
                               "no recipients: -deliveryRecipients names no readable file");
            RecordExitFailure(ExitStatus::UnusableInput);
            m_ui.Quit();
            return;
        }
        const int32_t count =
            gluey->LimitRecipients(recipients.c_str(), static_cast<int32_t>(recipients.size()));
        if (count == 0) {
            m_ui.m_output.Line("error", "the recipients file holds no well-formed address list");
            RecordExitFailure(ExitStatus::UnusableInput);
            m_ui.Quit();
            return;
        }
        const std::string& message = m_ui.m_options.message;
        gluey->RequestPrice(recipients.c_str(), message.c_str(),
                            static_cast<int32_t>(recipients.size()),
                            static_cast<int32_t>(message.size()));
    }
    void RefreshSummary(const DeliveryRecipientMap& recipients, int32_t cost) override {
        m_ui.m_output.Line("delivery", "price " + std::to_string(cost) + " for " +
                                           std::to_string(recipients.size()) + " recipients");
        CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
        if (!gluey)
            return;
        gluey->MakeSendSummary();
        gluey->SetKeyInEmail(m_ui.m_options.keyInEmail);
        // Kept with the send, so that a resume saves its summary there too.
        std::error_code error;
        const std::string& folder = m_ui.m_options.summaryFolder;
        const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
        gluey->SetSummaryFolder(folder.empty() || error ? folder : absolute.string());
        gluey->StartDelivery();
    }
    void ShowReconnecting() override { m_ui.OnReconnectAttempt(); }
    void HideReconnecting() override {}
    void Close(bool) override {}
    void OnPackRefused() override {
        m_ui.m_output.Line("error", "nothing sent: what -deliverySource names cannot be sent");
        RecordExitFailure(ExitStatus::UnusableInput);
        m_ui.Quit();
    }
    void OnPackFailed(const std::string& text) override {
        m_ui.m_output.Line("error", text);
        RecordExitFailure(ExitStatus::DeliveryFailed);
        m_ui.Quit();
    }
    void ShowPriceRefused(const std::string& text) override {
        m_ui.m_output.Line("error", text);
        RecordExitFailure(ExitStatus::DeliveryFailed);
        m_ui.Quit();
    }

private:
    HeadlessDeliveryUi& m_ui;
};

HeadlessDeliveryUi::HeadlessDeliveryUi(HeadlessOutput& output, HeadlessDeliveryOptions options,
                                       std::function<void()> quit)
    : m_output(output), m_options(std::move(options)), m_quit(std::move(quit)) {
    if (IsSending())
        ExpectWork(ExitStatus::DeliveryFailed);
}

HeadlessDeliveryUi::~HeadlessDeliveryUi() = default;

bool HeadlessDeliveryUi::LogOnToSend() {
    LogonFileResult read = ReadLogonFileFromEnvironment();
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    if (!read.request || !gluey) {
        m_output.Line("error", read.problem);
        RecordExitFailure(ExitStatus::UnusableInput);
        return false;
    }
    ExpectWork(ExitStatus::DeliveryFailed);
    m_output.SetUser(LowerCaseUser(read.request->user));
    if (const std::string problem = ApplyServerOfLogon(*read.request); !problem.empty()) {
        m_output.Line("error", problem);
        RecordExitFailure(ExitStatus::StartFailed);
        return false;
    }
    gluey->Logon(read.request->user, read.request->password);
    return true;
}

void HeadlessDeliveryUi::ShowMessage(const std::string& text, const std::string& caption) {
    m_output.Line("message", caption.empty() ? text : caption + ": " + text);
}

bool HeadlessDeliveryUi::AskOkCancel(const std::string& text) {
    m_output.Line("question", text + " (answered Cancel)");
    return false;
}

bool HeadlessDeliveryUi::AskYesNo(const std::string& text, const std::string& caption) {
    // Only a resume has an answer of its own here; a cancel was the user's.
    const bool yes = caption.rfind("Resume", 0) != 0 || m_options.autoResume;
    m_output.Line("question", text + (yes ? " (answered Yes)" : " (answered No)"));
    return yes;
}

std::optional<std::string> HeadlessDeliveryUi::ChooseFolder(const std::string&) {
    if (m_options.downloadFolder.empty()) {
        m_output.Line("error", "no folder to receive into: -downloadFolder names none");
        RecordExitFailure(ExitStatus::UnusableInput);
        return std::nullopt;
    }
    if (const std::string problem = DownloadFolderProblem(m_options.downloadFolder);
        !problem.empty()) {
        m_output.Line("error", problem);
        RecordExitFailure(ExitStatus::UnusableInput);
        return std::nullopt;
    }
    // Kept in the state as the folder it names now, so that a resume started
    // from another folder finds it.
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(m_options.downloadFolder, error);
    return error ? m_options.downloadFolder : absolute.lexically_normal().string();
}

// Nobody picks another folder here: the receive ends, saying why.
bool HeadlessDeliveryUi::AskForAnotherFolder(const std::string&, const std::string& folder) {
    m_output.Line("error",
                  "There is not enough disk space in " + folder + " to receive this delivery.");
    RecordExitFailure(ExitStatus::DeliveryFailed);
    return false;
}

// The folder named on the line; for a resumed send without one, the folder
// its first attempt was told, else the private state folder, since its keys
// may live nowhere else; so too for a new send whose keys do not go with the
// e-mails: the server keeps only the recipients' parts of them. Empty:
// nothing is saved.
std::string HeadlessDeliveryUi::SummaryFolder() const {
    if (!m_options.summaryFolder.empty())
        return m_options.summaryFolder;
    const CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    if (!gluey)
        return {};
    if (gluey->WasSendResumed())
        return gluey->SummaryFolder().empty() ? platform::stateFolder() : gluey->SummaryFolder();
    return m_options.keyInEmail ? std::string() : platform::stateFolder();
}

std::optional<std::string> HeadlessDeliveryUi::ChooseSummaryFile(const std::string& name) {
    const std::string folder = SummaryFolder();
    if (folder.empty())
        return std::nullopt;
    // Never over another summary: its keys may be the only copy.
    const std::string path = MakeUniquePathName(folder + "/" + name, 2);
    m_output.Line("delivery", "summary saved as " + path);
    return path;
}

IDeliveryUi::KeyWarningAnswer HeadlessDeliveryUi::ShowKeyWarning(const KeyWarning&) {
    return {!SummaryFolder().empty(), false};
}

void HeadlessDeliveryUi::ShowConnecting() {
    ExpectWork(ExitStatus::DeliveryFailed);
    m_output.Line("logon", "Connecting");
}

void HeadlessDeliveryUi::SetLoginProgressText(const std::string& text) {
    m_output.Line("logon", text);
}

void HeadlessDeliveryUi::ShowLogonFailed(const std::string& text) {
    m_output.Line("logon failed", text);
    RecordExitFailure(ExitStatus::LogonFailed);
    Quit();
}

void HeadlessDeliveryUi::CloseLoginProgress() {}

void HeadlessDeliveryUi::ShowLoginDialog(int32_t page) {
    // A delivery under way that ends at the Connect dialog (its connection
    // lost) was not done.
    if (m_status && !m_status->HasEnded())
        RecordExitFailure(ExitStatus::DeliveryFailed);
    m_output.Line("connect",
                  "page " + std::to_string(page) + " of the Connect dialog; none without windows");
    Quit();
}

bool HeadlessDeliveryUi::LogonWithSavedPassword() {
    return LogOnToSend();
}

// Nobody waits at a headless delivery: once the link has failed to come back
// twice it ends, keeping its state file for a later -autoResume, rather than
// retrying for ever. An attempt fails when it counts down to the next one, or
// when the next begins before the delivery moved on: a server that takes the
// logon and then loses the link again has not come back.
bool HeadlessDeliveryUi::GiveUpAfterFailedReconnect() {
    m_reconnectUnderWay = false;
    if (++m_failedReconnects < kReconnectsBeforeGivingUp)
        return false;
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    const bool kept = gluey && gluey->HasStateRecord();
    m_output.Line("error", std::string("The connection to the server was lost and could not be "
                                       "restored: the delivery stops here; ") +
                               (kept ? std::string(kKeptText)
                                : gluey && gluey->KeepsEarlierRecord()
                                    ? std::string(kNothingOfItKeptText) +
                                          " and resumes at the next start (-autoResume)."
                                    : std::string(kNothingKeptToResumeText)));
    RecordExitFailure(ExitStatus::DeliveryFailed);
    if (kept)
        gluey->KeepStateFile();
    Quit();
    return true;
}

void HeadlessDeliveryUi::OnReconnectAttempt() {
    if (m_quitting)
        return;
    const bool movedOn = m_highestPercent > m_percentAtReconnect;
    if (m_reconnectUnderWay && !movedOn && GiveUpAfterFailedReconnect())
        return;
    m_reconnectUnderWay = true;
    m_percentAtReconnect = m_highestPercent;
    m_output.Line("delivery", "Reconnecting...");
}

void HeadlessDeliveryUi::OnProgress(int32_t percent) {
    m_highestPercent = std::max(m_highestPercent, percent);
}

void HeadlessDeliveryUi::ShowReconnect(int32_t delaySeconds) {
    if (GiveUpAfterFailedReconnect())
        return;
    m_output.Line("reconnect", ReconnectLine(delaySeconds));
    QTimer::singleShot(delaySeconds * kMillisecondsPerSecond, [] {
        if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
            gluey->Reconnect();
    });
}

void HeadlessDeliveryUi::OpenUrl(const std::string& url) {
    m_output.Line("url", url);
}

void HeadlessDeliveryUi::OpenFolder(const std::string& folder) {
    m_output.Line("folder", folder);
}

IDelivStatusWindow* HeadlessDeliveryUi::GetStatusWindow() {
    return m_status.get();
}

IDelivStatusWindow* HeadlessDeliveryUi::CreateStatusWindow() {
    ExpectWork(ExitStatus::DeliveryFailed);
    m_status = std::make_unique<StatusLines>(*this);
    return m_status.get();
}

void HeadlessDeliveryUi::CloseStatusWindow() {
    m_status.reset();
    Quit();
}

ISendWizard* HeadlessDeliveryUi::GetSendWizard() {
    return m_wizard.get();
}

ISendWizard* HeadlessDeliveryUi::CreateSendWizard() {
    m_wizard = std::make_unique<Wizard>(*this);
    return m_wizard.get();
}

void HeadlessDeliveryUi::Quit() {
    if (m_quitting)
        return;
    m_quitting = true;
    Later([quit = m_quit] {
        if (quit)
            quit();
    });
}

void HeadlessDeliveryUi::OnDeliveryOutcome(int32_t code, const std::string& text) {
    if (code == 0) {
        MarkWorkDone();
        return;
    }
    // The signal's line said why; the close it asked for cancels the rest.
    if (m_stoppedBySignal)
        return;
    m_output.Line("error", text.empty() ? std::string("the delivery failed") : text);
    RecordExitFailure(ExitStatus::DeliveryFailed);
}

void HeadlessDeliveryUi::ShowTicketUnusable(const std::string& text) {
    m_output.Line("error", text);
    RecordExitFailure(ExitStatus::UnusableInput);
    Quit();
}

void HeadlessDeliveryUi::StartWithoutStateFile() {
    if (m_connect)
        m_connect();
    else
        Quit();
}

void HeadlessDeliveryUi::ShowDeliveryBusy(const std::string& text) {
    m_output.Line("error", text);
    RecordExitFailure(ExitStatus::DeliveryBusy);
    Quit();
}

bool HeadlessDeliveryUi::MayOfferToResume(const std::string& stateFile) {
    // A receive that arrived whole is no longer kept: its clean-up is
    // finished at any start.
    if (m_options.autoResume || FindArrivedReceive())
        return true;
    std::string bytes;
    DeliverySendState send;
    DeliveryReceiveState receive;
    std::string kept;
    if (!ReadStateFile(bytes))
        return true; // the opener says what is wrong with it
    if (DecodeSendState(bytes, send))
        kept = "an interrupted send of \"" + send.sourcePath + "\"";
    else if (DecodeReceiveState(bytes, receive))
        kept = "an interrupted receive into \"" + receive.downloadLocation + "\"";
    else
        return true; // set aside by the opener, as damaged
    return RefuseBesideKept(kept, stateFile);
}

bool HeadlessDeliveryUi::MayOpenTicket(const std::string& stateFile) {
    std::string bytes;
    DeliverySendState send;
    if (!ReadStateFile(bytes) || !DecodeSendState(bytes, send))
        return true;
    return RefuseBesideKept("an interrupted send of \"" + send.sourcePath + "\"", stateFile);
}

bool HeadlessDeliveryUi::RefuseBesideKept(const std::string& kept, const std::string& stateFile) {
    // The state file of a delivery that runs is not kept but busy: said so.
    if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance()) {
        if (!gluey->HoldDeliveryLock())
            return false;
        gluey->ReleaseDeliveryLockIfIdle();
    }
    m_output.Line("error", kept + " is kept in " + stateFile +
                               ": resume it with -autoResume, or abandon it by removing that "
                               "file; nothing else was started.");
    RecordExitFailure(ExitStatus::DeliveryBusy);
    Quit();
    return false;
}

// The status window's close button: a send offers its summary, a receive
// opens its folder, and the program ends.
void HeadlessDeliveryUi::OnDeliveryEnded(bool sending) {
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    if (gluey && gluey->HasFailed())
        RecordExitFailure(ExitStatus::DeliveryFailed);
    if (gluey) {
        if (sending)
            gluey->OfferSummary(nullptr);
        gluey->OpenFolder();
    }
    Quit();
}

void HeadlessDeliveryUi::PressPause() {
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    IServerCommunication* communication = GetServerCommunication();
    if (!m_status || m_status->HasEnded() || !gluey || !communication ||
        !communication->IsLoggedOn()) {
        m_output.Line("delivery", "no transfer to pause or resume");
        return;
    }
    const bool paused = !communication->IsPaused();
    gluey->SetPaused(paused);
    m_output.Line("delivery", paused ? "Paused" : "Resumed");
}

void HeadlessDeliveryUi::OnTerminationSignal(const std::string& name) {
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    // A delivery the user cancelled (the signal came with the cancel) is
    // over: nothing stops here and nothing is kept.
    if (m_cancelled || !IsWorkUnfinished() || !gluey)
        return;
    m_stoppedBySignal = true;
    RecordExitFailure(ExitStatus::DeliveryFailed);
    // Only a delivery whose record is in the state file can be resumed: one
    // stopped before that (logging on, or awaiting the server's creation)
    // leaves nothing, and a resumed one keeps the record it was read from.
    if (!gluey->HasStateRecord()) {
        m_output.Line("error", name + ": the delivery stops here; " +
                                   (gluey->KeepsEarlierRecord()
                                        ? std::string(kNothingOfItKeptText) +
                                              " and resumes at the next start (-autoResume)."
                                        : std::string(kNothingKeptToResumeText)));
        return;
    }
    gluey->KeepStateFile();
    m_output.Line("error", name + ": the delivery stops here; " + kKeptText);
}

void HeadlessDeliveryUi::PressCancel() {
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    if (!m_status || m_status->HasEnded() || !gluey) {
        m_output.Line("delivery", "no delivery to cancel");
        return;
    }
    if (gluey->IsLoggedOn()) {
        if (!gluey->ConfirmCancel())
            return;
        gluey->Logoff(false);
    }
    m_output.Line("delivery", "Cancelled");
    m_cancelled = true;
    m_status.reset();
    gluey->OpenFolder();
    // Without windows the Connect dialog cannot open: the program ends.
    gluey->ShowLoginDialog(0);
}

} // namespace vsm::shell
