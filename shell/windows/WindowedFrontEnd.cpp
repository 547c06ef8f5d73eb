#include "shell/windows/WindowedFrontEnd.h"

#include "control/VsmControlServices.h"
#include "control/dialogs/CacheMirrorDialog.h"
#include "control/dialogs/FilterPrefsDlg.h"
#include "control/dialogs/PreferencesSheet.h"
#include "control/dialogs/VCCompression.h"
#include "delivery/controller/DeliveryGluey.h"
#include "delivery/windows/SendWizard.h"
#include "foundation/Preferences.h"
#include "persistence/Status.h"
#include "platform/shell/OpenUrl.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/UiService.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessDelivery.h"
#include "shell/HeadlessOutput.h"
#include "shell/LogonFile.h"
#include "shell/TerminationSignals.h"
#include "shell/windows/AboutDlg.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/DeliveryLogonPages.h"
#include "shell/windows/NetworkPrefsDlg.h"
#include "shell/windows/SendWizardHooks.h"
#include "shell/windows/SessionWindows.h"
#include "shell/windows/WindowedShell.h"
#include "shell/windows/WindowedStart.h"

#include <QApplication>
#include <QFontDialog>
#include <QGuiApplication>
#include <QScreen>

#include <csignal>
#include <cstring>

namespace vsm::shell {
namespace {

namespace pui = platform::ui;

constexpr char kOpenPushedPage[] = "The server asks to show this page in your web browser:\n\n";
constexpr char kPageNotOpened[] =
    "No web browser could be started.  To see the page, open this address in your web "
    "browser:\n\n";

WindowRect Desktop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {0, 0, 1024, 768};
    const QRect area = screen->availableGeometry();
    return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

// Every end the user (or the host, or a signal) asks for is an orderly one;
// exit, not quit: a Connect dialog may run its own loop before the main loop.
void EndProgram() {
    RecordUserQuit();
    QCoreApplication::exit(0);
}

} // namespace

IVsmGluey* FrameServices::Collaboration() {
    return GetControlServices();
}

IVsmGluey* FrameServices::Delivery() {
    return CDeliveryGluey::GetInstance();
}

AppMode FrameServices::Mode() {
    CStatus* status = CStatus::GetStatus();
    return status ? status->GetMode() : APP_MODE_NONE;
}

bool FrameServices::IsCriticalOperation() {
    CVsmControlServices* services = GetControlServices();
    return services && services->IsCriticalOperation();
}

bool FrameServices::IsTransferRunning() {
    CVsmControlServices* services = GetControlServices();
    return services && services->IsTransferRunning();
}

bool FrameServices::IsPaused() {
    CVsmControlServices* services = GetControlServices();
    return services && services->IsPaused();
}

int32_t FrameServices::SessionId() {
    CVsmControlServices* services = GetControlServices();
    return services ? services->GetSessionId() : 0;
}

int32_t FrameServices::ProjectId() {
    CVsmControlServices* services = GetControlServices();
    return services ? services->GetProjectId() : 0;
}

void FrameServices::SendChat(const std::string& text) {
    if (CVsmControlServices* services = GetControlServices())
        services->SendChat(text);
}

CPreferences* FrameServices::Preferences() {
    return GetPreferences();
}

void FrameServices::BeginModal() {
    if (CStatus* status = CStatus::GetStatus())
        status->BeginModal();
}

void FrameServices::EndModal() {
    if (CStatus* status = CStatus::GetStatus())
        status->EndModal();
}

WindowedFrontEnd::WindowedFrontEnd(HeadlessOutput& output, std::string deliverySource)
    : m_output(output), m_pages([] { return GetPreferences(); }, platform::openInBrowser),
      m_shell(std::make_unique<WindowedShell>(output, [] { return GetControlServices(); })),
      m_deliverySource(std::move(deliverySource)), m_quit(EndProgram) {
    m_shell->SetUrlOpener([this](const std::string& url) { OpenPushedPage(url); });
    m_shell->SetGluey([this]() -> IVsmGluey* {
        return m_services.Mode() == APP_MODE_COLLABORATION ? m_services.Collaboration()
                                                           : m_services.Delivery();
    });
}

WindowedFrontEnd::~WindowedFrontEnd() {
    m_shell->SetMainFrame(nullptr);
    m_frame.reset();
}

WindowedDeliveryUi::Hooks WindowedFrontEnd::DeliveryHooks() {
    WindowedDeliveryUi::Hooks hooks;
    hooks.quit = [this] { m_quit(); };
    hooks.tellError = [this](const std::string& text) { m_output.Line("error", text); };
    hooks.tellDelivery = [this](const std::string& text) { m_output.Line("delivery", text); };
    hooks.sendWizard = []() -> ISendWizard* { return CSendWizardWin::GetInstance(); };
    hooks.createSendWizard = [this] {
        return CreateSendWizard(m_wizardController, MakeSendWizardHooks());
    };
    return hooks;
}

IControlShell& WindowedFrontEnd::Shell() {
    return *m_shell;
}

bool WindowedFrontEnd::CreateMainWindow() {
    // A start by ticket or a resumed delivery logs on without the Connect
    // dialog: the logon file still names the server. One that cannot be
    // stored leaves the stored server: such a start ends, and a start with
    // the Connect dialog lets the user choose.
    m_serverNotStored = ApplyServerOfNamedLogonFile();
    CMainFrame::Hooks hooks;
    hooks.services = &m_services;
    hooks.showConnectDialog = [this] { return ShowConnectDialog(); };
    hooks.openUrl = [this](const std::string& url, bool count) { OpenUserPage(url, count); };
    hooks.openPushedUrl = [this](const std::string& url) { OpenPushedPage(url); };
    hooks.quit = [this] { m_quit(); };
    hooks.desktop = Desktop;
    SessionWindows& sessions = m_shell->Sessions();
    hooks.dialogs.createSession = [&sessions] { sessions.CreateSessionFromMenu(); };
    hooks.dialogs.loadSession = [&sessions] { sessions.LoadSessionFromMenu(); };
    hooks.dialogs.editPermissions = [&sessions] { sessions.EditPermissionsFromMenu(); };
    hooks.dialogs.removeFavorites = [&sessions] { sessions.RemoveFavorites(); };
    hooks.dialogs.openProjectFavorite = [&sessions](int32_t id, const std::string& name) {
        sessions.OpenProjectFavorite(id, name);
    };
    hooks.chat = &m_chat;
    hooks.chooseFont = [this](const QFont& current) -> std::optional<QFont> {
        bool chosen = false;
        const QFont font = QFontDialog::getFont(&chosen, current, m_frame.get(), "Font");
        return chosen ? std::optional<QFont>(font) : std::nullopt;
    };
    hooks.dialogs.reconnect = [this](int32_t seconds) { m_shell->ShowReconnect(seconds); };
    // Opened through the control services, which keep one open at a time.
    hooks.dialogs.permissions = [](int32_t kind, int32_t id, const std::string&) {
        if (CVsmControlServices* services = GetControlServices())
            services->EditPermissions(id, kind);
    };
    hooks.dialogs.sessionKey = [this](bool creating, const std::string& keyCheckValue) {
        m_shell->AskSessionKey(creating, keyCheckValue);
    };
    hooks.dialogs.preferencesSheet = [this] {
        dialogs::CPreferencesSheet sheet(m_frame.get());
        sheet.AddPage(new CNetworkPrefsDlg(GetPreferences()));
        if (CVsmControlServices* services = GetControlServices())
            sheet.AddPage(new dialogs::CVCCompression(*services));
        sheet.AddPage(new dialogs::CFilterPrefsDlg(GetPreferences()));
        sheet.exec();
    };
    hooks.dialogs.cacheMirrorSettings = [this] {
        dialogs::CCacheMirrorDialog settings(m_frame.get());
        settings.exec();
    };
    hooks.dialogs.createStatusWindow = [this] { m_delivery.CreateStatusWindow(); };
    hooks.dialogs.closeStatusWindow = [this] { m_delivery.CloseStatusWindow(); };
    hooks.dialogs.about = [this] {
        CAboutDlg about(m_frame.get());
        about.exec();
    };
    hooks.dialogs.loginPage = [this](int32_t page) { ShowDeliveryPage(page); };
    hooks.dialogs.openHandedOverFile = [this](const std::string& path) {
        m_delivery.OpenHandedOverFile(path);
    };
    hooks.dialogs.deliveryLoggedOn = [this] { OnDeliveryLoggedOn(); };
    m_frame = std::make_unique<CMainFrame>(std::move(hooks));
    m_shell->SetMainFrame(m_frame.get());
    return m_frame->Handle() != 0;
}

bool WindowedFrontEnd::Connect() {
    if (ConnectFirst())
        return true;
    // The user ended the Connect dialog: the program ends as asked.
    RecordUserQuit();
    return false;
}

bool WindowedFrontEnd::MayLogOnWithoutDialog() {
    if (m_serverNotStored.empty())
        return true;
    Report(m_serverNotStored);
    RecordExitFailure(ExitStatus::StartFailed);
    return false;
}

bool WindowedFrontEnd::ConnectFirst() {
    if (!m_deliverySource.empty()) {
        if (!m_serverNotStored.empty())
            m_output.Line("status", m_serverNotStored);
        return ShowConnectDialog(2);
    }
    if (LogonFileNamed()) {
        LogonFileResult read = ReadLogonFileFromEnvironment();
        if (read.request) {
            m_output.SetUser(LowerCaseUser(read.request->user));
            // Its server was stored, or not, as the main window was made.
            const std::string& problem = m_serverNotStored;
            if (problem.empty()) {
                if (CVsmControlServices* services = GetControlServices())
                    services->Logon(read.request->user, read.request->password);
                return true;
            }
            // The logon would reach the stored server, not the one the file
            // names: the user chooses on the Connect page instead.
            m_output.Line("status", problem);
            return ShowConnectDialog();
        }
        m_output.Line("status", read.problem);
    }
    return ShowConnectDialog();
}

bool WindowedFrontEnd::ShowConnectDialog(int32_t page) {
    CVCLoginDialog::Hooks hooks;
    hooks.gluey = [this]() -> IVsmGluey* {
        CVCLoginDialog* dialog = CVCLoginDialog::Open();
        if (dialog && !dialog->LogonPageInFront())
            return CDeliveryGluey::GetInstance();
        if (dialog)
            m_output.SetUser(LowerCaseUser(dialog->UserName()));
        return GetControlServices();
    };
    hooks.preferences = GetPreferences();
    // A second start's ticket, state file or key text, handed over while the
    // dialog is the program's window; taken also while a question is up,
    // whose answer it waits for.
    hooks.openDeliveryFile = [this](const std::string& path) {
        m_delivery.OpenHandedOverFile(path);
    };
    hooks.isModal = [] { return false; };
    hooks.about = [] {
        CAboutDlg about(CVCLoginDialog::Open());
        about.exec();
    };
    hooks.openHelp = [this] { OpenUserPage(pui::LoadString(pui::IDS_SUPPORT_PAGE), false); };
    CVCLoginDialog dialog(std::move(hooks));
    DeliveryLogonHooks pages;
    // Without a browser the user still gets the address, as from any link.
    pages.openPage = [this](const std::string& url) { OpenUserPage(url, false); };
    pages.preferences = GetPreferences();
    UseDeliveryPages(dialog, std::move(pages));
    if (page == 2 || page == 3)
        dialog.SelectPage(page);
    else
        dialog.SelectLogonPage();
    if (page == 3)
        if (const std::string key = m_delivery.TakePendingKey(); !key.empty())
            ShowDeliveryKey(dialog, key);
    m_deliveryLoggedOn = false;
    m_shell->SetConnectDialog(&dialog);
    m_frame->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    const bool accepted = dialog.RunModal() == QDialog::Accepted;
    const bool logonPage = dialog.LogonPageInFront();
    m_shell->SetConnectDialog(nullptr);
    // A delivery's logon leaves the main window hidden: the delivery's own
    // windows follow. A delivery page ended any other way (its close box,
    // Quit) logged nobody on.
    if (m_deliveryLoggedOn)
        return true;
    const bool connected = accepted && logonPage;
    if (CPreferences* preferences = GetPreferences())
        preferences->SetLong(kGotoSection, kGotoSessionKey, m_services.SessionId());
    m_loggedOn = connected;
    if (connected && !m_frame->IsShuttingDown()) {
        m_frame->show();
        m_frame->RestoreWindowPlacement();
        m_frame->ApplyTopmost();
    }
    return connected;
}

void WindowedFrontEnd::ShowDeliveryPage(int32_t page) {
    if (CVCLoginDialog* open = CVCLoginDialog::Open()) {
        open->SelectPage(page);
        if (page == 3)
            if (const std::string key = m_delivery.TakePendingKey(); !key.empty())
                ShowDeliveryKey(*open, key);
        open->SetProgressText({});
        open->show();
        open->activateWindow();
        return;
    }
    // Run from the loop once a delivery ended: no window is left when the
    // user quits.
    if (!ShowConnectDialog(page))
        m_quit();
}

void WindowedFrontEnd::OnDeliveryLoggedOn() {
    m_deliveryLoggedOn = true;
    // Whatever page logged on (or a handed-over ticket), the delivery's
    // windows take over from the dialog.
    if (CVCLoginDialog* open = CVCLoginDialog::Open())
        open->OnCloseRequest();
    CStatus* status = CStatus::GetStatus();
    // A receive goes on locating its delivery: the progress window says so.
    if (status && status->GetMode() == APP_MODE_RECEIVE_DELIVERY)
        m_delivery.ShowConnecting();
    if (!m_deliverySource.empty() && status && status->GetMode() == APP_MODE_SEND_DELIVERY) {
        status->SetDeliveryLocation(m_deliverySource);
        m_deliverySource.clear();
    }
    if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
        gluey->OnLoggedOn();
}

void WindowedFrontEnd::Tell(const std::string& text, const std::string& caption) {
    m_output.Line("message", caption.empty() ? text : caption + ": " + text);
    pui::uiService().Tell(text, caption, pui::BoxIcon::Warning);
}

void WindowedFrontEnd::Report(const std::string& text) {
    m_output.Line("error", text);
}

void WindowedFrontEnd::DestroyMainWindow() {
    m_shell->SetMainFrame(nullptr);
    m_frame.reset();
}

bool WindowedFrontEnd::TakeDeliverySignal(int signal) {
    if (signal == SIGUSR1 || signal == SIGUSR2) {
        if (!m_delivery.PressStatusButton(signal == SIGUSR1 ? WindowedDeliveryUi::Button::Pause
                                                            : WindowedDeliveryUi::Button::Cancel))
            m_output.Line("delivery", signal == SIGUSR1 ? "no transfer to pause or resume"
                                                        : "no delivery to cancel");
        return true;
    }
    if (IsEndingSignal(signal))
        m_delivery.OnTerminationSignal(strsignal(signal));
    return false;
}

void WindowedFrontEnd::OnHostEnded() {
    m_delivery.OnTerminationSignal(kHostEndedName);
}

void WindowedFrontEnd::OpenUserPage(const std::string& url, bool countVisit) {
    if (m_pages.Open(url, countVisit))
        return;
    const std::string shown = platform::ui::ShownName(url);
    m_output.Line("error", "the page could not be opened: " + shown);
    // Without a browser to open it the user still gets the address, to open
    // by hand.
    pui::uiService().Tell(kPageNotOpened + shown, "Web Page", pui::BoxIcon::Information);
}

// Pages the server pushes open only once the user agreed to the very address
// that opens.
void WindowedFrontEnd::OpenPushedPage(const std::string& url) {
    const auto agree = [](const std::string& address) {
        return pui::uiService().Ask(kOpenPushedPage + address, "Web Page", pui::BoxChoice::YesNo,
                                    pui::BoxIcon::Information) == pui::BoxReply::Yes;
    };
    if (!m_pages.Open(url, false, agree))
        m_output.Line("error", "the page was not opened");
}

std::unique_ptr<ShellFrontEnd> MakeWindowedFrontEnd(HeadlessOutput& output,
                                                    const CCommandLineInfoEx& line) {
    return std::make_unique<WindowedFrontEnd>(
        output, HeadlessDeliveryOptions::FromCommandLine(line).source);
}

} // namespace vsm::shell
