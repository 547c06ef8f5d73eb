#include "shell/windows/WindowedDeliveryUi.h"

#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/controller/ISendWizard.h"
#include "delivery/state/DeliveryFileOpener.h"
#include "delivery/windows/DelivStatusWindowWin.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Preferences.h"
#include "persistence/Status.h"
#include "platform/shell/OpenUrl.h"
#include "platform/ui/OwnedModal.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/UiService.h"
#include "platform/ui/UiThreadCheck.h"
#include "shell/ExitStatus.h"
#include "shell/HostLink.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/DeliveryLogonPages.h"
#include "shell/windows/MissingServer.h"
#include "shell/windows/ModeWarningDlg.h"
#include "shell/windows/SavedPassword.h"
#include "shell/windows/WindowState.h"
#include "transport/IServerCommunication.h"
#include "transport/UiEvents.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace vsm::shell {
namespace {

namespace pui = platform::ui;

constexpr char kProgressTitle[] = "Connecting";
constexpr char kSaveAsCaption[] = "Save As";
constexpr char kTextFilter[] = "Text Files (*.txt)";
constexpr char kTextSuffix[] = "txt";
constexpr char kKeyWarningCaption[] = "Save Summary";
constexpr char kKeyWarningOk[] = "Save";
constexpr char kLogonFailedCaption[] = "Logon Failed";
constexpr char kForgottenCaption[] = "Resume Previous Delivery Operation?";
// Said after the missing server's advice: a key typed or opened is not lost
// while the user sets one.
constexpr char kKeyStays[] = "  A delivery key stays on the Receive Delivery page.";

} // namespace

class WindowedDeliveryUi::Asking {
public:
    explicit Asking(WindowedDeliveryUi& ui) : m_ui(ui) { ++m_ui.m_questionsUp; }
    ~Asking() {
        if (--m_ui.m_questionsUp == 0)
            m_ui.OnQuestionsAnswered();
    }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;

private:
    WindowedDeliveryUi& m_ui;
};

WindowedDeliveryUi::WindowedDeliveryUi(Hooks hooks) : m_hooks(std::move(hooks)) {
    if (!m_hooks.gluey)
        m_hooks.gluey = [] { return CDeliveryGluey::GetInstance(); };
    if (!m_hooks.quit)
        m_hooks.quit = [] { QCoreApplication::exit(0); };
}

// A status window still open goes with the host it reaches.
WindowedDeliveryUi::~WindowedDeliveryUi() {
    if (m_holdingProgram)
        QGuiApplication::setQuitOnLastWindowClosed(true);
    delete dynamic_cast<CDelivStatusWindowWin*>(IDelivStatusWindow::GetInstance());
}

CDeliveryGluey* WindowedDeliveryUi::Gluey() const {
    return m_hooks.gluey();
}

QWidget* WindowedDeliveryUi::ShownOwner() {
    QWidget* owner = dynamic_cast<QWidget*>(IDelivStatusWindow::GetInstance());
    if (!owner)
        owner = dynamic_cast<QWidget*>(GetSendWizard());
    if (!owner)
        owner = CVCLoginDialog::Open();
    if (owner) {
        owner->show();
        owner->activateWindow();
    }
    return owner;
}

// Boxes and choices.

void WindowedDeliveryUi::ShowMessage(const std::string& text, const std::string& caption) {
    VSM_ASSERT_UI_THREAD();
    const Asking asking(*this);
    pui::uiService().Tell(text, caption, pui::BoxIcon::None);
}

bool WindowedDeliveryUi::AskOkCancel(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    const Asking asking(*this);
    ShownOwner();
    return pui::uiService().Ask(text, std::string(), pui::BoxChoice::OkCancel,
                                pui::BoxIcon::None) == pui::BoxReply::Ok;
}

bool WindowedDeliveryUi::AskYesNo(const std::string& text, const std::string& caption) {
    VSM_ASSERT_UI_THREAD();
    const Asking asking(*this);
    // Its Yes gives a delivery up (the cancel's question): Return keeps it.
    return pui::uiService().Ask(text, caption, pui::BoxChoice::YesNoDefaultNo,
                                pui::BoxIcon::Question) == pui::BoxReply::Yes;
}

// Questions about a kept delivery have a third answer, Cancel, which the
// box's close and Escape give too: only No drops the delivery, with its keys.
ResumeChoice WindowedDeliveryUi::AskToResume(const std::string& text, const std::string& caption) {
    VSM_ASSERT_UI_THREAD();
    const Asking asking(*this);
    switch (
        pui::uiService().Ask(text, caption, pui::BoxChoice::YesNoCancel, pui::BoxIcon::Question)) {
    case pui::BoxReply::Yes:
        return ResumeChoice::Resume;
    case pui::BoxReply::No:
        return ResumeChoice::Abandon;
    default:
        return ResumeChoice::Keep;
    }
}

IDeliveryUi::ForgottenSend WindowedDeliveryUi::AskAboutForgottenSend(const std::string& question) {
    VSM_ASSERT_UI_THREAD();
    const Asking asking(*this);
    ShownOwner();
    switch (pui::uiService().Ask(question, kForgottenCaption, pui::BoxChoice::YesNoCancel,
                                 pui::BoxIcon::Question)) {
    case pui::BoxReply::Yes:
        return ForgottenSend::SendAgain;
    case pui::BoxReply::No:
        return ForgottenSend::Abandon;
    default:
        return ForgottenSend::Keep;
    }
}

std::optional<std::string> WindowedDeliveryUi::ChooseFolder(const std::string& title) {
    VSM_ASSERT_UI_THREAD();
    const Asking asking(*this);
    NoteReceiveKey();
    return pui::uiService().ChooseFolder(title, std::string());
}

std::optional<std::string> WindowedDeliveryUi::ChooseSummaryFile(const std::string& suggestedName) {
    VSM_ASSERT_UI_THREAD();
    const Asking asking(*this);
    ShownOwner();
    return pui::uiService().ChooseSaveFile(
        {kSaveAsCaption, suggestedName, kTextFilter, kTextSuffix});
}

IDeliveryUi::KeyWarningAnswer WindowedDeliveryUi::ShowKeyWarning(const KeyWarning& warning) {
    VSM_ASSERT_UI_THREAD();
    // Owned by the status window, which a shutdown may close meanwhile.
    pui::OwnedModal<CModeWarningDlg> dialog(ShownOwner());
    dialog->m_firstText = QString::fromStdString(warning.texts[0]);
    dialog->m_secondText = QString::fromStdString(warning.texts[1]);
    dialog->m_thirdText = QString::fromStdString(warning.texts[2]);
    dialog->m_caption = kKeyWarningCaption;
    dialog->m_okText = kKeyWarningOk;
    dialog->m_showSecondButton = true;
    dialog->m_showCheckBox = warning.offerDontShowAgain;
    bool save = false;
    {
        const Asking asking(*this);
        save = dialog.exec() == QDialog::Accepted;
    }
    return {save && dialog.get(),
            dialog.get() && warning.offerDontShowAgain && dialog->m_dontShowAgain};
}

// The logon windows.

void WindowedDeliveryUi::ShowConnecting() {
    VSM_ASSERT_UI_THREAD();
    m_stoppedBySignal = false;
    m_cancelSaid = false;
    NoteReceiveKey();
    if (CVCLoginProgress::Open())
        return;
    if (CVCLoginDialog* dialog = CVCLoginDialog::Open()) {
        dialog->ShowLogonProgress();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* progress = new CVCLoginProgress([this]() -> IVsmGluey* { return Gluey(); }, nullptr);
    progress->show();
    progress->SetTitle(kProgressTitle);
    QApplication::restoreOverrideCursor();
}

void WindowedDeliveryUi::SetLoginProgressText(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    NoteReceiveKey();
    if (CVCLoginDialog* dialog = CVCLoginDialog::Open())
        dialog->SetProgressText(text);
    else if (CVCLoginProgress* progress = CVCLoginProgress::Open())
        progress->SetStatusText(ShownServerText(text));
}

void WindowedDeliveryUi::ShowLogonFailed(const std::string& failure) {
    VSM_ASSERT_UI_THREAD();
    NoteReceiveKey();
    std::string text = WithMissingServer(failure);
    if (text != failure)
        text += kKeyStays;
    if (CVCLoginDialog* dialog = CVCLoginDialog::Open()) {
        // A refused key (a ticket handed over while the dialog was up) waits
        // on the Receive Delivery page, as after a start by that ticket.
        if (!m_pendingKey.empty())
            ShowDeliveryKey(*dialog, TakePendingKey());
        dialog->ShowLogonFailed(text);
    } else if (CVCLoginProgress* progress = CVCLoginProgress::Open()) {
        progress->SetStatusText(QString::fromStdString(pui::ShownLines(text)));
        progress->StopAnimation();
        progress->ShowHelpButton();
    } else {
        // A key refused after the logon finds the dialog gone: a box says
        // why, then the Receive page comes back with the key.
        ShowMessage(text, kLogonFailedCaption);
        ShowLoginDialog(0);
    }
}

void WindowedDeliveryUi::CloseLoginProgress() {
    VSM_ASSERT_UI_THREAD();
    if (CVCLoginProgress* progress = CVCLoginProgress::Open())
        progress->CloseWindow();
}

// Through the main window, which runs the Connect dialog from its own loop:
// the logon page, or the delivery pages with page 2 or 3 in front.
void WindowedDeliveryUi::ShowLoginDialog(int32_t page) {
    VSM_ASSERT_UI_THREAD();
    if (m_questionsUp > 0) {
        m_loginPageAfterQuestion = page;
        HoldProgramForAnswer();
        return;
    }
    // A receive that never began leaves its key on the Receive page.
    if (page == 0 && !m_pendingKey.empty())
        page = 3;
    // The status window's Close brings it: over that window, modal, it
    // would leave the user a window nobody can answer.
    if (IDelivStatusWindow::GetInstance())
        return;
    if (page == 2 || page == 3) {
        ui::PostUiEvent(ui::SetLoginPage{page});
        return;
    }
    if (CVCLoginDialog* dialog = CVCLoginDialog::Open()) {
        // What the logon that ended last said is over.
        dialog->SetProgressText({});
        dialog->show();
        dialog->activateWindow();
    } else {
        ui::PostUiEvent(ui::Connect{});
    }
}

bool WindowedDeliveryUi::LogonWithSavedPassword() {
    VSM_ASSERT_UI_THREAD();
    const std::string scrambled = ReadStoredPassword();
    if (scrambled.empty())
        return false;
    CVCLoginDialog::ResumeHooks hooks;
    hooks.gluey = Gluey();
    hooks.preferences = GetPreferences();
    return CVCLoginDialog::LogonWithSavedPassword(scrambled, hooks);
}

void WindowedDeliveryUi::ShowReconnect(int32_t delaySeconds) {
    VSM_ASSERT_UI_THREAD();
    ui::PostUiEvent(ui::ShowReconnect{delaySeconds});
}

void WindowedDeliveryUi::OpenUrl(const std::string& url) {
    VSM_ASSERT_UI_THREAD();
    platform::openInBrowser(url);
}

void WindowedDeliveryUi::OpenFolder(const std::string& folder) {
    VSM_ASSERT_UI_THREAD();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

// The delivery's windows.

IDelivStatusWindow* WindowedDeliveryUi::GetStatusWindow() {
    VSM_ASSERT_UI_THREAD();
    return IDelivStatusWindow::GetInstance();
}

IDelivStatusWindow* WindowedDeliveryUi::CreateStatusWindow() {
    VSM_ASSERT_UI_THREAD();
    // The receive has begun: its key is no longer waiting. A delivery of its
    // own: an earlier one's cancel says nothing of it.
    m_pendingKey.clear();
    m_cancelSaid = false;
    return CreateDelivStatusWindow(*this);
}

// Noted while the receive's key is known: a log-off forgets it before the
// Connect dialog shows again.
void WindowedDeliveryUi::NoteReceiveKey() {
    CDeliveryGluey* gluey = Gluey();
    if (gluey && Mode() == APP_MODE_RECEIVE_DELIVERY && !gluey->GetReceiveKey().empty())
        m_pendingKey = gluey->GetReceiveKey();
}

std::string WindowedDeliveryUi::TakePendingKey() {
    return std::exchange(m_pendingKey, std::string());
}

void WindowedDeliveryUi::CloseStatusWindow() {
    VSM_ASSERT_UI_THREAD();
    if (auto* window = dynamic_cast<CDelivStatusWindowWin*>(IDelivStatusWindow::GetInstance()))
        window->CloseForShutdown();
    else
        Quit();
}

ISendWizard* WindowedDeliveryUi::GetSendWizard() {
    VSM_ASSERT_UI_THREAD();
    return m_hooks.sendWizard ? m_hooks.sendWizard() : nullptr;
}

ISendWizard* WindowedDeliveryUi::CreateSendWizard() {
    VSM_ASSERT_UI_THREAD();
    return m_hooks.createSendWizard ? m_hooks.createSendWizard() : nullptr;
}

void WindowedDeliveryUi::Quit() {
    VSM_ASSERT_UI_THREAD();
    m_hooks.quit();
}

void WindowedDeliveryUi::OnDeliveryOutcome(int32_t code, const std::string& text) {
    // A signal's stop or the user's cancel was said already: the cancel of
    // the transfers that follows it is the same act.
    if (code == 0 || m_stoppedBySignal || m_cancelSaid)
        return;
    // The status window shows it; a script reading the error output learns
    // why the status is not 0 too.
    TellError(text.empty() ? std::string("the delivery failed") : text);
    RecordExitFailure(ExitStatus::DeliveryFailed);
}

void WindowedDeliveryUi::OnTerminationSignal(const std::string& name) {
    VSM_ASSERT_UI_THREAD();
    CDeliveryGluey* gluey = Gluey();
    const AppMode mode = Mode();
    if (!gluey || (mode != APP_MODE_SEND_DELIVERY && mode != APP_MODE_RECEIVE_DELIVERY) ||
        gluey->IsOutcomeReported())
        return;
    m_stoppedBySignal = true;
    RecordExitFailure(ExitStatus::DeliveryFailed);
    // Only a delivery whose record is in the state file can be resumed: one
    // stopped before that (logging on, or awaiting the server's creation)
    // leaves nothing, and a resumed one keeps the record it was read from.
    if (!gluey->HasStateRecord()) {
        TellError(name + ": the delivery stops here; " +
                  (gluey->KeepsEarlierRecord()
                       ? std::string(kNothingOfItKeptText) + "; the next start offers to resume it."
                       : std::string(kNothingKeptToResumeText)));
        return;
    }
    // The close that follows logs off: the state file and the work files
    // stay, as for a delivery given up for another.
    gluey->KeepStateFile();
    TellError(name + ": the delivery stops here and is kept; the next start offers to resume it.");
}

bool WindowedDeliveryUi::PressStatusButton(Button button) {
    VSM_ASSERT_UI_THREAD();
    auto* window = dynamic_cast<CDelivStatusWindowWin*>(IDelivStatusWindow::GetInstance());
    if (!window)
        return false;
    return button == Button::Pause ? window->PressPause() : window->PressCancel();
}

void WindowedDeliveryUi::TellError(const std::string& text) {
    if (m_hooks.tellError)
        m_hooks.tellError(text);
}

// The status window's host.

AppMode WindowedDeliveryUi::Mode() {
    CStatus* status = CStatus::GetStatus();
    return status ? status->GetMode() : APP_MODE_NONE;
}

std::string WindowedDeliveryUi::DeliveryName() {
    CStatus* status = CStatus::GetStatus();
    return status ? status->GetDeliveryName() : std::string();
}

bool WindowedDeliveryUi::IsLoggedOn() {
    CDeliveryGluey* gluey = Gluey();
    return gluey && gluey->IsLoggedOn();
}

// A question pauses the delivery while it is up: the user's pause is the one
// its answer restores, and a Pause or Resume pressed meanwhile changes that.
bool WindowedDeliveryUi::IsPaused() {
    if (CStatus* status = CStatus::GetStatus())
        if (const std::optional<bool> paused = status->PauseAfterModal())
            return *paused;
    IServerCommunication* communication = GetServerCommunication();
    return communication && communication->IsPaused();
}

void WindowedDeliveryUi::SetPaused(bool paused) {
    CStatus* status = CStatus::GetStatus();
    if (!status || !status->SetPauseAfterModal(paused)) {
        if (CDeliveryGluey* gluey = Gluey())
            gluey->SetPaused(paused);
    }
    if (m_hooks.tellDelivery)
        m_hooks.tellDelivery(paused ? "Paused" : "Resumed");
}

void WindowedDeliveryUi::Logoff() {
    if (CDeliveryGluey* gluey = Gluey())
        gluey->Logoff(false);
}

bool WindowedDeliveryUi::ConfirmCancel() {
    CDeliveryGluey* gluey = Gluey();
    if (!gluey)
        return true;
    if (!gluey->ConfirmCancel())
        return false;
    // The question's message loop may have seen the delivery end: its
    // outcome, reported, stands.
    if (gluey->IsOutcomeReported())
        return true;
    // The delivery is not done: a script learns it from the status, as
    // from a headless cancel.
    TellError("the delivery was cancelled");
    m_cancelSaid = true;
    RecordExitFailure(ExitStatus::DeliveryFailed);
    return true;
}

void WindowedDeliveryUi::OfferSummary(const std::string& deliveryName) {
    if (CDeliveryGluey* gluey = Gluey())
        gluey->OfferSummary(&deliveryName);
}

void WindowedDeliveryUi::SaveSummary(const std::string& deliveryName) {
    if (CDeliveryGluey* gluey = Gluey())
        gluey->SaveSummary(&deliveryName);
}

void WindowedDeliveryUi::OpenFolder() {
    VSM_ASSERT_UI_THREAD();
    if (CDeliveryGluey* gluey = Gluey())
        gluey->OpenFolder();
}

void WindowedDeliveryUi::SavePlacement(const QWidget& window) {
    SaveWindowState(window, CDelivStatusWindowWin::kWindowStateKey);
}

void WindowedDeliveryUi::RestorePlacement(QWidget& window) {
    LoadWindowState(window, CDelivStatusWindowWin::kWindowStateKey, false);
}

bool WindowedDeliveryUi::IsModal() {
    CStatus* status = CStatus::GetStatus();
    return m_questionsUp > 0 || (status && status->IsModal());
}

bool WindowedDeliveryUi::ConfirmAbort(AppMode wanted) {
    CDeliveryGluey* gluey = Gluey();
    return gluey && gluey->ConfirmAbort(wanted);
}

void WindowedDeliveryUi::LinkHost(platform::WindowHandle host) {
    LinkToHost(host);
}

void WindowedDeliveryUi::OpenDeliveryFile(const std::string& path) {
    if (CDeliveryGluey* gluey = Gluey())
        CDeliveryFileOpener(gluey->ResumeHost()).OpenDeliveryFile(path);
}

void WindowedDeliveryUi::OpenHandedOverFile(const std::string& path) {
    VSM_ASSERT_UI_THREAD();
    // Opened over a question, it would be asked about, or refused, as if
    // that question had no answer yet: it waits for the answer.
    if (IsModal()) {
        WaitForAnswer(path);
        return;
    }
    const AppMode mode = Mode();
    if (mode == APP_MODE_SEND_DELIVERY || mode == APP_MODE_RECEIVE_DELIVERY) {
        CDeliveryGluey* gluey = Gluey();
        if (!gluey || !gluey->ConfirmAbort(APP_MODE_RECEIVE_DELIVERY))
            return;
        // The delivery given up goes once the section around the question
        // closed.
        if (IsModal()) {
            WaitForAnswer(path);
            return;
        }
    }
    OpenDeliveryFile(path);
}

void WindowedDeliveryUi::WaitForAnswer(const std::string& path) {
    m_waitingFiles.push_back(path);
    HoldProgramForAnswer();
    if (m_questionsUp == 0)
        QTimer::singleShot(0, &m_later, [this] { OnQuestionsAnswered(); });
}

// The question may be the only window up when it is answered (the delivery
// under it ended meanwhile): closing it would end the program before the
// window its answer brings shows.
void WindowedDeliveryUi::HoldProgramForAnswer() {
    if (m_holdingProgram || !QGuiApplication::quitOnLastWindowClosed())
        return;
    m_holdingProgram = true;
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void WindowedDeliveryUi::OnQuestionsAnswered() {
    if (m_questionsUp > 0)
        return;
    // The question closed without ending the program: what it held is on its
    // way now.
    if (std::exchange(m_holdingProgram, false))
        QGuiApplication::setQuitOnLastWindowClosed(true);
    if (const std::optional<int32_t> page = std::exchange(m_loginPageAfterQuestion, std::nullopt))
        ShowLoginDialog(*page);
    if (IsModal()) {
        // The section around the question is still open, or one without a
        // question of ours (a dialog of the main window): looked at again
        // once the present event is done.
        if (!m_waitingFiles.empty())
            QTimer::singleShot(50, &m_later, [this] { OnQuestionsAnswered(); });
        return;
    }
    // After what the answer started, from the loop: the Connect dialog it
    // brings is open by then.
    if (!m_waitingFiles.empty())
        QTimer::singleShot(0, &m_later, [this] { OpenWaitingFiles(); });
}

void WindowedDeliveryUi::OpenWaitingFiles() {
    while (!m_waitingFiles.empty() && !IsModal()) {
        const std::string path = m_waitingFiles.front();
        m_waitingFiles.erase(m_waitingFiles.begin());
        OpenHandedOverFile(path);
    }
}

} // namespace vsm::shell
