#include "delivery/controller/DeliveryGlueyWin.h"

#include "delivery/controller/DeliveryTexts.h"
#include "delivery/controller/IDeliveryUi.h"
#include "delivery/controller/ISendWizard.h"
#include "delivery/packing/DeliveryWork.h"
#include "delivery/state/StateFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PathNames.h"
#include "foundation/Preferences.h"
#include "persistence/Status.h"
#include "platform/Files.h"
#include "platform/FreeSpace.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"
#include "platform/shell/OpenUrl.h"
#include "progress/ProgressHandler.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint32_t kSessionModified = 0x8804012D;
constexpr const char* kChooseFolderTitle = "Please select a folder for this delivery";
constexpr const char* kNotEnoughSpace = "There is not enough disk space to receive this delivery.  "
                                        "Do you wish to pick another location?";
constexpr const char* kWarningSection = "General";
constexpr const char* kShowWarningKey = "show warning";

// A box or dialog: the delivery pauses while the user decides.
class ModalSection {
public:
    ModalSection() { CStatus::GetStatus()->BeginModal(); }
    ~ModalSection() { CStatus::GetStatus()->EndModal(); }
    ModalSection(const ModalSection&) = delete;
    ModalSection& operator=(const ModalSection&) = delete;
};

} // namespace

bool WriteSummaryFile(const std::string& path, const std::string& summary) {
    ::unlink(path.c_str());
    vsm::platform::UniqueFd fd(vsm::platform::retryOnInterrupt([&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    // On the disk before the synced state file, the other copy of the keys,
    // is removed: a power loss must not lose both.
    if (!fd.valid() || !vsm::platform::writeAll(fd.get(), summary.data(), summary.size()) ||
        vsm::platform::retryOnInterrupt([&] { return ::fsync(fd.get()); }) != 0 || !fd.close())
        return false;
    vsm::platform::syncFolderOf(path);
    return true;
}

CDeliveryGlueyWin::CDeliveryGlueyWin(IDeliveryUi& ui,
                                     std::function<uint64_t(const std::string&)> freeSpace)
    : m_ui(ui), m_freeSpace(freeSpace ? std::move(freeSpace) : [](const std::string& path) {
          return vsm::platform::freeDiskSpace(path);
      }) {}

CDeliveryGlueyWin::~CDeliveryGlueyWin() = default;

int32_t CDeliveryGlueyWin::ShowMessage(const std::string& text, const std::string& caption) {
    ModalSection modal;
    m_ui.ShowMessage(text, caption);
    return 1;
}

void CDeliveryGlueyWin::ShowConnectionProgress(int32_t stage) {
    if (stage == 6)
        return;
    SetLoginProgressText(ConnectionStageText(stage));
}

void CDeliveryGlueyWin::ShowLogonError(int32_t code) {
    // With the status window up the logon is a reconnect's: the delivery
    // ends in that window, not in a box with the Connect dialog over it. A
    // key refused now names a delivery the server no longer knows.
    if (StatusWindow()) {
        if (code == VSM_E_INVALID_DELIVERY_TICKET)
            OnDeliveryForgotten();
        else if (!IsOutcomeReported())
            OnDeliveryFinished(code, LogonErrorText(code));
        return;
    }
    m_ui.ShowLogonFailed(LogonErrorText(code));
}

void CDeliveryGlueyWin::ShowLogonRefused(const std::string& text) {
    m_ui.ShowLogonFailed(text);
}

void CDeliveryGlueyWin::OnConnectionLost(int32_t code) {
    // With the status window up the delivery ends in it, with the reason: a
    // box and the Connect dialog over it would leave the user a window
    // nobody can answer. Its Close brings the Connect dialog.
    if (StatusWindow()) {
        // A resumed send learns it at its logon's rejoin.
        if (code == VSM_E_OBJECT_DELETED && IsResuming() &&
            CStatus::GetStatus()->GetMode() == APP_MODE_SEND_DELIVERY)
            OnResumedSendForgotten();
        else if (code == VSM_E_OBJECT_DELETED)
            OnDeliveryForgotten();
        else if (!IsOutcomeReported())
            OnDeliveryFinished(code, LostConnectionText(code));
        return;
    }
    // A send wizard still up has no logon left to send with: it goes before
    // the box and the Connect dialog, which would otherwise open over it.
    // Ended as accepted, its run adds no log-off of its own.
    if (ISendWizard* wizard = SendWizard())
        wizard->Close(false);
    ShowMessage(LostConnectionText(code), "Network Error");
    ShowLoginDialog(0);
}

std::string CDeliveryGlueyWin::LostConnectionText(int32_t code) {
    return static_cast<uint32_t>(code) == kSessionModified
               ? "The session was modified while you were disconnected.\nTo Continue working, "
                 "reconnect and load the session again."
           : code == VSM_E_OBJECT_DELETED
               ? kDeliveryForgottenText
               : "VesmarDelivery has lost its connection to the server.  Please logon again to "
                 "restore the connection";
}

void CDeliveryGlueyWin::OnDeliveryError(int32_t code, const std::string& text, int32_t) {
    // The server's words for it ("No such session") are the collaboration's.
    if (code == VSM_E_OBJECT_DELETED && IsResuming() &&
        CStatus::GetStatus()->GetMode() == APP_MODE_SEND_DELIVERY)
        OnResumedSendForgotten();
    else if (StatusWindow())
        OnDeliveryFinished(code, text);
    else if (CStatus::GetStatus()->GetMode() == APP_MODE_RECEIVE_DELIVERY)
        ShowLogonError(static_cast<int32_t>(VSM_E_INVALID_DELIVERY_TICKET));
}

void CDeliveryGlueyWin::OnReconnectRequired(int32_t delaySeconds) {
    // The attempt that logged on again may have failed at its rejoin: the
    // countdown sits beside the status window, with nothing over it.
    CloseReconnectLogonProgress();
    CProgressHandler::GetInstance()->RemoveTask(kReconnectTaskId);
    m_ui.ShowReconnect(delaySeconds);
}

// A page the server pushes opens only when the user agrees, and only when it
// is a web page.
void CDeliveryGlueyWin::OpenUrl(const std::string& url) {
    if (!vsm::platform::isOpenableUrl(url)) {
        VSM_LOG(LOG_LEVEL_WARNING, "A page that cannot be opened was offered; ignored");
        return;
    }
    bool agreed = false;
    {
        ModalSection modal;
        agreed = m_ui.AskOkCancel("A newer version of VesmarDelivery is available.  Open " + url +
                                  " now?");
    }
    if (agreed)
        m_ui.OpenUrl(url);
}

bool CDeliveryGlueyWin::ShowMessageWithUrl(const std::string& text, const std::string& url,
                                           bool okCancel) {
    bool ok = true;
    {
        ModalSection modal;
        if (okCancel)
            ok = m_ui.AskOkCancel(text);
        else
            m_ui.ShowMessage(text, std::string());
    }
    if (ok && !url.empty() && vsm::platform::isOpenableUrl(url))
        m_ui.OpenUrl(url);
    return ok;
}

bool CDeliveryGlueyWin::ChooseDownloadFolder(std::string& folder, int64_t size) {
    if (!AsksForFolder()) {
        folder = CStatus::GetStatus()->GetDeliveryLocation();
        return true;
    }
    for (;;) {
        std::optional<std::string> chosen;
        {
            ModalSection modal;
            chosen = m_ui.ChooseFolder(kChooseFolderTitle);
        }
        if (!chosen)
            return false;
        std::string path = *chosen;
        if (path.empty() || path.back() != '/')
            path += '/';
        // The unpacked files need room beside the spool they come from.
        const double needed = static_cast<double>(size) * 1.1;
        if (needed > static_cast<double>(m_freeSpace(path))) {
            ModalSection modal;
            if (!m_ui.AskForAnotherFolder(kNotEnoughSpace, path))
                return false;
            continue;
        }
        folder = path;
        return true;
    }
}

void CDeliveryGlueyWin::ShowConnecting() {
    m_ui.ShowConnecting();
}

bool CDeliveryGlueyWin::ConfirmCancel() {
    ModalSection modal;
    const bool cancel =
        m_ui.AskYesNo("Are you sure you wish to cancel the current delivery operation?",
                      "Cancel Delivery Operation?");
    // A receive the user abandons leaves nothing behind: its state file goes
    // with the log-off, so nothing could resume it.
    if (cancel)
        AbandonReceive();
    return cancel;
}

ResumeChoice CDeliveryGlueyWin::ConfirmResume() {
    return m_ui.AskToResume(
        "Would you like to resume the previous aborted delivery operation?\n\nYes carries it on "
        "where it stopped.  No gives it up and removes what it left, a receive's files in its "
        "folder too.  Cancel keeps it, keys and all, for a later start.",
        "Resume Previous Delivery Operation?");
}

void CDeliveryGlueyWin::ShowLoginDialog(int32_t page) {
    m_ui.ShowLoginDialog(page);
}

void CDeliveryGlueyWin::SaveSummary(const std::string* name) {
    const std::string deliveryName = name ? *name : CStatus::GetStatus()->GetDeliveryName();
    std::optional<std::string> path;
    {
        ModalSection modal;
        path = m_ui.ChooseSummaryFile(SummaryFileName(deliveryName));
    }
    if (!path)
        return;
    if (!WriteSummaryFile(*path, GetSummary())) {
        // The keys may live nowhere else: they are kept where only this user
        // reads, and the run does not count as done.
        std::string text = "The summary could not be saved in " + *path;
        const std::string kept =
            MakeUniquePathName(vsm::platform::stateFolder() + "/" + SummaryFileName(deliveryName));
        if (WriteSummaryFile(kept, GetSummary()))
            text += "; it was kept in " + kept;
        ShowMessage(text, "Error");
        ReportOutcome(VSM_E_UNKNOWN, text);
        return;
    }
    OnSummarySaved();
}

bool CDeliveryGlueyWin::ShowKeyWarnings(bool keyNotSent) {
    IDeliveryUi::KeyWarning warning;
    CPreferences* preferences = GetPreferences();
    if (!keyNotSent) {
        if (preferences && preferences->GetLong(kWarningSection, kShowWarningKey, 1) == 0)
            return false;
        warning.texts[0] = "A Delivery Key was distributed to each recipient as an attachment in "
                           "the email notification.";
        warning.texts[1] = "It is recommended that you save the Delivery Summary to allow "
                           "recovery in case of failed email attempts.";
        warning.texts[2] = "Vesmar Network is not responsible for and cannot recover lost Delivery "
                           "Keys.  Do you wish to save the Delivery Summary now?";
        warning.offerDontShowAgain = true;
    } else {
        warning.texts[0] = "A notification email was sent to each recipient but the Delivery Key "
                           "itself was not transmitted.";
        warning.texts[1] = "It is the sender's responsibility to provide each recipient with a "
                           "Delivery Key via an alternative secure or offline means of "
                           "communication.";
        warning.texts[2] = "Vesmar Network is not responsible for and cannot recover lost Delivery "
                           "Keys so it is important to save this information.  Do you wish to "
                           "save your Delivery Summary now?";
    }
    IDeliveryUi::KeyWarningAnswer answer;
    {
        ModalSection modal;
        answer = m_ui.ShowKeyWarning(warning);
    }
    if (!keyNotSent && preferences)
        preferences->SetLong(kWarningSection, kShowWarningKey, answer.dontShowAgain ? 0 : 1);
    return answer.save;
}

void CDeliveryGlueyWin::SetLoginProgressText(const std::string& text) {
    if (!text.empty())
        m_ui.SetLoginProgressText(text);
}

void CDeliveryGlueyWin::CloseLoginProgress() {
    m_ui.CloseLoginProgress();
}

void CDeliveryGlueyWin::SetFolderToOpen(int32_t code) {
    CStatus* status = CStatus::GetStatus();
    // The rest of a delivery that left files out is there to be opened.
    if (status->GetMode() != APP_MODE_RECEIVE_DELIVERY ||
        (code != 0 && code != DELIVERY_NOT_ALL_RESTORED)) {
        m_folderToOpen.clear();
        return;
    }
    std::string location = status->GetDeliveryLocation();
    if (!location.empty() && location.back() != '/') {
        // The location names the delivery's folder (or, for a single file,
        // the file); either is shown in the folder that holds it.
        const size_t separator = location.rfind('/');
        if (separator != std::string::npos)
            location = location.substr(0, separator + 1);
    }
    m_folderToOpen = location;
}

void CDeliveryGlueyWin::OpenFolder() {
    if (m_folderToOpen.empty())
        return;
    m_ui.OpenFolder(m_folderToOpen);
    m_folderToOpen.clear();
}

void CDeliveryGlueyWin::GetStateFilePath(std::string& path) {
    path = ::GetStateFilePath();
}

void CDeliveryGlueyWin::ReportOutcome(int32_t code, const std::string& text) {
    m_ui.OnDeliveryOutcome(code, text);
}

void CDeliveryGlueyWin::ShowTicketUnusable(const std::string& text) {
    ModalSection modal;
    m_ui.ShowTicketUnusable(text);
}

void CDeliveryGlueyWin::StartWithoutStateFile() {
    m_ui.StartWithoutStateFile();
}

void CDeliveryGlueyWin::ShowDeliveryBusy(const std::string& text) {
    ModalSection modal;
    m_ui.ShowDeliveryBusy(text);
}

IDeliveryUi::ForgottenSend CDeliveryGlueyWin::AskAboutForgottenSend(const std::string& text) {
    ModalSection modal;
    return m_ui.AskAboutForgottenSend(text);
}

IDelivStatusWindow* CDeliveryGlueyWin::StatusWindow() {
    return m_ui.GetStatusWindow();
}

IDelivStatusWindow* CDeliveryGlueyWin::CreateStatusWindow() {
    return m_ui.CreateStatusWindow();
}

void CDeliveryGlueyWin::CloseStatusWindow() {
    m_ui.CloseStatusWindow();
}

ISendWizard* CDeliveryGlueyWin::SendWizard() {
    return m_ui.GetSendWizard();
}

ISendWizard* CDeliveryGlueyWin::CreateSendWizard() {
    return m_ui.CreateSendWizard();
}

void CDeliveryGlueyWin::QuitApplication() {
    m_ui.Quit();
}

bool CDeliveryGlueyWin::LogonWithSavedPassword() {
    return m_ui.LogonWithSavedPassword();
}
