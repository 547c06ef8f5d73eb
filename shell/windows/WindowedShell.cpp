/*
 * Turns the control services' calls into changes on the windows: text and commands go to the main
 * frame's bars and chat pane, session requests to the session windows, and questions to dialogs.
 * Every interface call first asserts the user-interface thread, and several also write a line to
 * the output, whether or not a window can show the same thing. Calls meant for the frame do
 * nothing while none is set, so SetMainFrame has to come before they have an effect. Modeless
 * dialogs are watched through QPointers, which turn null once the dialog is destroyed; that null
 * tells later calls that none is open.
 */
#include "shell/windows/WindowedShell.h"

#include "control/VsmControlServices.h"
#include "control/dialogs/FtpErrorDlg.h"
#include "control/dialogs/KeyDlg.h"
#include "control/dialogs/PermissionsDialog.h"
#include "control/dialogs/SelectConfigDialog.h"
#include "control/sessions/SessionPrefs.h"
#include "delivery/controller/IDelivStatusWindow.h"
#include "delivery/windows/SendWizard.h"
#include "persistence/Status.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/UiService.h"
#include "platform/ui/UiThreadCheck.h"
#include "shell/HeadlessOutput.h"
#include "shell/HeadlessShell.h"
#include "shell/ReconnectFailure.h"
#include "shell/windows/ButtonBar.h"
#include "shell/windows/ChatPane.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/MissingServer.h"
#include "shell/windows/ReconnectDlg.h"
#include "shell/windows/SessionWindows.h"
#include "shell/windows/StatusBar.h"

#include <QApplication>

#include <cstdio>

namespace vsm::shell {

namespace pui = platform::ui;

namespace {

// The main window's Preferences command.
constexpr int32_t kPreferencesCommand = 32792;

// The window a countdown belongs to: a delivery's own window, which must stay
// within reach (its Cancel ends the delivery, and the countdown goes with it),
// else the main window.
QWidget* DeliveryWindow() {
    // The cast goes across from the status interface to the widget behind it. With no instance, or
    // one that is not a widget, it gives null and the send wizard is tried next.
    if (auto* status = dynamic_cast<QWidget*>(IDelivStatusWindow::GetInstance()))
        return status;
    // May be null as well; ShowReconnect then takes the main frame as the countdown's parent.
    return CSendWizardSheet::Registered();
}

} // namespace

// The session windows get a callback into OpenPermissionsDialog, so their requests share the one
// dialog held in m_permissions. The callback holds a bare this, so they must not outlive the
// shell, which owns them.
WindowedShell::WindowedShell(HeadlessOutput& output, std::function<CVsmControlServices*()> services)
    : m_output(output), m_services(services),
      m_unwired(std::make_unique<HeadlessShell>(output, services)),
      m_sessions(std::make_unique<SessionWindows>(
          services, [this](int32_t id, int32_t kind, const std::string& name) {
              OpenPermissionsDialog(id, kind, name);
          })) {}

// An open key dialog releases the waiting join as it goes.
WindowedShell::~WindowedShell() {
    // A QPointer watches but does not own, so both dialogs are deleted by hand. One that has
    // already gone reads as null, and deleting null does nothing.
    delete m_keyDialog.data();
    delete m_permissions.data();
}

// The frame is kept as a bare pointer that does not clear itself. The null checks in the other
// methods only help if whoever destroys the frame passes null here first.
void WindowedShell::SetMainFrame(CMainFrame* frame) {
    m_frame = frame;
    m_sessions->SetMainFrame(frame);
}

void WindowedShell::SetStatusText(const std::string& text, bool busy) {
    VSM_ASSERT_UI_THREAD();
    // A cleared status bar says nothing worth a line.
    if (!text.empty())
        m_output.Line("status", text);
    // An empty text skips the output line above but still gets here, so the bar is cleared and its
    // busy state updated.
    if (m_frame)
        m_frame->GetStatusBar()->SetStatusText(QString::fromStdString(pui::ShownName(text)), busy);
}

void WindowedShell::SetSessionTitle(int32_t sessionId, const std::string& projectName,
                                    const std::string& sessionName) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->SetSessionTitle(sessionId, projectName, sessionName);
}

void WindowedShell::SetMessagesAvailable(bool available) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->GetButtonBar()->SetMessagesAvailable(available);
}

void WindowedShell::SetWebTarget(const std::string& name, const std::string& url) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->GetButtonBar()->SetWebTarget(name, url);
}

void WindowedShell::SetHelpUrl(const std::string& url) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->SetHelpUrl(url);
}

void WindowedShell::ShowAllWindows(ShowCommand command) {
    VSM_ASSERT_UI_THREAD();
    // A frame that is shutting down is left alone, so a late command cannot bring it back into
    // view.
    if (!m_frame || m_frame->IsShuttingDown())
        return;
    if (command == SW_HIDE) {
        m_frame->hide();
        if (m_permissions)
            m_permissions->hide();
    } else if (!m_connect) {
        // Every command other than SW_HIDE ends up here and shows the windows, but only while no
        // Connect dialog is set; hiding works in either case.
        m_frame->show();
        if (m_permissions)
            m_permissions->show();
        // repaint() draws at once instead of waiting for the event loop to get round to it.
        if (command == SW_RESTORE)
            m_frame->repaint();
    }
}

void WindowedShell::OnMainWindowCommand(int32_t command) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->OnCommand(command);
}

void WindowedShell::RemoveSessionCommands() {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->RemoveSessionCommands();
}

void WindowedShell::ShowPreferences() {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->OnCommand(kPreferencesCommand);
    else
        m_unwired->ShowPreferences();
}

void WindowedShell::ShowReconnect(int32_t delaySeconds) {
    VSM_ASSERT_UI_THREAD();
    const std::string reason = ReconnectFailure();
    // Written for every call, even when the checks below open no dialog.
    m_output.Line("reconnect", ReconnectLine(delaySeconds));
    if (!m_frame || m_frame->IsShuttingDown())
        return;
    // One countdown at a time: a later failure while it runs changes nothing.
    if (m_reconnect)
        return;
    QWidget* delivery = DeliveryWindow();
    // The dialog gets a lookup, not a pointer, so it finds the object that is current when it
    // asks, and null if SetGluey was never given one.
    auto* dialog = new CReconnectDlg(
        delaySeconds, [this] { return m_gluey ? m_gluey() : nullptr; }, nullptr,
        delivery ? delivery : m_frame);
    // Closing only schedules the deletion. Until the event loop carries it out, m_reconnect is
    // still set and a further ShowReconnect opens nothing; afterwards it is null and the next
    // countdown can start.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the main window only: a delivery's window and every other
    // window keep answering while it counts.
    dialog->setWindowModality(delivery ? Qt::NonModal : Qt::WindowModal);
    dialog->SetReason(reason);
    m_reconnect = dialog;
    // The frame is the context object, so the connection ends with it and the handler cannot run
    // once the frame is destroyed.
    QObject::connect(dialog, &QDialog::finished, m_frame, [this](int result) {
        // Logoff there is the whole log-off of Disconnect: the session's
        // windows emptied and the Connect dialog, not a window left logged on
        // in looks. Run from the frame's loop, once the box has gone.
        if (result != QDialog::Rejected)
            return;
        QMetaObject::invokeMethod(
            m_frame,
            [this] {
                // Asked again because this runs later: by then the frame may have begun to shut
                // down, or the mode may have changed. Outside collaboration mode the command is
                // not sent.
                if (m_frame && !m_frame->IsShuttingDown() &&
                    CStatus::GetStatus()->GetMode() == APP_MODE_COLLABORATION)
                    OnMainWindowCommand(ID_CONNECT_DISCONNECT);
            },
            Qt::QueuedConnection);
    });
    dialog->show();
}

void WindowedShell::AskSessionKey(bool creatingSession, const std::string& keyCheckValue) {
    VSM_ASSERT_UI_THREAD();
    // One join waits at a time: a dialog still open belongs to a question a
    // log-off or shut-down already answered, and must neither answer this one
    // nor end its wait.
    if (m_keyDialog)
        m_keyDialog->Abandon();
    m_output.Line("session key", creatingSession ? "asked for a new session" : "asked");
    CStatus* status = CStatus::GetStatus();
    // Copied so that the dialog's lookup holds the function itself and not this shell.
    auto services = m_services;
    // From here m_keyDialog watches the new dialog and no longer the abandoned one. Without a
    // status object the session id passed is 0.
    m_keyDialog =
        new dialogs::CKeyDlg(creatingSession, keyCheckValue, status ? status->GetSessionId() : 0,
                             [services]() -> IVsmControlServices* { return services(); });
    m_keyDialog->Create();
}

void WindowedShell::OpenUrl(const std::string& url) {
    VSM_ASSERT_UI_THREAD();
    m_output.Line("url", url);
    if (m_openUrl)
        m_openUrl(url);
}

void WindowedShell::AddChatText(const std::string& line) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->GetChatPane()->AddText(line);
}

void WindowedShell::AddPrivateChatLine(int32_t userNumber, const std::string& line) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->GetChatPane()->OnPrivateChatLine(userNumber, line);
}

void WindowedShell::AddChatUser(int32_t userNumber) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->GetChatPane()->AddUser(userNumber);
}

void WindowedShell::RemoveChatUser(int32_t userNumber) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->GetChatPane()->RemoveUser(userNumber);
}

void WindowedShell::EnableChat(bool enabled) {
    VSM_ASSERT_UI_THREAD();
    if (m_frame)
        m_frame->GetChatPane()->EnableChat(enabled);
}

void WindowedShell::SetLogonProgressText(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    m_output.Line("status", text);
    // The Connect dialog comes first; the progress window is used only when no dialog is set. With
    // neither, the text reaches the output alone.
    if (m_connect)
        m_connect->SetProgressText(text);
    else if (CVCLoginProgress* progress = CVCLoginProgress::Open())
        progress->SetStatusText(ShownServerText(text));
}

void WindowedShell::ShowLogonFailed(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    m_output.Line("logon failed", text);
    // The output line keeps the text as it came; only the windows get this version.
    const std::string shown = WithMissingServer(text);
    if (m_connect) {
        m_connect->ShowLogonFailed(shown);
    } else if (CVCLoginProgress* progress = CVCLoginProgress::Open()) {
        // A logon without the dialog: its progress window says why and
        // offers help; Cancel ends it.
        progress->SetStatusText(ShownServerText(shown));
        progress->StopAnimation();
        progress->ShowHelpButton();
    }
}

void WindowedShell::CloseConnectDialog() {
    VSM_ASSERT_UI_THREAD();
    m_output.Line("logon", "done");
    if (m_connect) {
        // Returns straight after the request: showing the main window below is only for a logon
        // that ran without the dialog.
        m_connect->OnCloseRequest();
        return;
    }
    if (CVCLoginProgress* progress = CVCLoginProgress::Open())
        progress->CloseWindow();
    // Logged on without the dialog (from a logon file): the window shows now.
    if (m_frame && !m_frame->IsShuttingDown() && !m_frame->isVisible()) {
        // Reached only when the frame is not yet visible, so a window already on screen is not
        // moved.
        m_frame->show();
        m_frame->RestoreWindowPlacement();
        m_frame->ApplyTopmost();
    }
}

BoxAnswer WindowedShell::ShowMessageBox(const std::string& text, const std::string& caption,
                                        BoxButtons buttons) {
    VSM_ASSERT_UI_THREAD();
    // With caption "Error" and text "Disk full" the line reads "Error: Disk full"; without a
    // caption it is the text alone.
    m_output.Line("message", caption.empty() ? text : caption + ": " + text);
    // Owned by the main window that is up: a box of its own could put that
    // window out of the user's sight behind others.
    if (m_frame && m_frame->isVisible() && !QApplication::activeWindow())
        m_frame->activateWindow();
    // A box with only OK has one possible answer, so BOX_OK is returned however it was closed.
    if (buttons == BoxButtons::Ok) {
        pui::uiService().Tell(text, caption, pui::BoxIcon::None);
        return BOX_OK;
    }
    // Any reply other than Ok counts as Cancel.
    return pui::uiService().Ask(text, caption, pui::BoxChoice::OkCancel, pui::BoxIcon::None) ==
                   pui::BoxReply::Ok
               ? BOX_OK
               : BOX_CANCEL;
}

void WindowedShell::OpenSessionBrowser(const SessionBrowserRequest& request) {
    VSM_ASSERT_UI_THREAD();
    m_sessions->OpenSessionBrowser(request);
}

void WindowedShell::OpenCreateSessionDialog(const std::string& nameText,
                                            const std::string& caption) {
    VSM_ASSERT_UI_THREAD();
    m_sessions->OpenCreateSessionDialog(nameText, caption);
}

void WindowedShell::OpenEditSessionDialog(const std::string& caption) {
    VSM_ASSERT_UI_THREAD();
    m_sessions->OpenEditSessionDialog(caption);
}

void WindowedShell::CloseBrowser() {
    VSM_ASSERT_UI_THREAD();
    m_sessions->CloseBrowser();
}

// The view's name and secure flag are not the browser's business.
void WindowedShell::ShowFileSystemView(const std::string& path, const std::string&, bool) {
    VSM_ASSERT_UI_THREAD();
    m_sessions->ShowFileSystemView(path);
}

void WindowedShell::FileSystemViewFailed() {
    VSM_ASSERT_UI_THREAD();
    m_sessions->FileSystemViewFailed();
}

void WindowedShell::OpenPermissionsDialog(int32_t id, int32_t kind, const std::string& name) {
    VSM_ASSERT_UI_THREAD();
    // One permissions dialog at a time: an open one is brought forward and no second registration
    // is made.
    if (m_permissions) {
        m_permissions->raise();
        return;
    }
    auto services = m_services;
    // Paired with the ClearPermissionsDialog callback below. Both look the services up when they
    // run, since these may be gone by the time the dialog lets go.
    if (CVsmControlServices* hub = services())
        hub->RegisterPermissionsDialog();
    m_permissions = new dialogs::CPermissionsDialog(
        {[services]() -> IVsmControlServices* { return services(); },
         [services] {
             if (CVsmControlServices* hub = services())
                 hub->ClearPermissionsDialog();
         }});
    m_permissions->Create();
    m_permissions->SetTarget(id, kind, name);
}

void WindowedShell::ShowPermissions(const std::vector<uint8_t>& permissions) {
    VSM_ASSERT_UI_THREAD();
    // An answer that arrives after the dialog has gone is dropped.
    if (!m_permissions)
        return;
    if (!m_permissions->LoadPermissions(permissions.data(), permissions.size())) {
        m_output.Line("permissions", "unreadable answer");
        pui::uiService().Tell("The permissions the server sent could not be read.", "",
                              pui::BoxIcon::Warning);
    }
}

void WindowedShell::ClosePermissionsDialog() {
    VSM_ASSERT_UI_THREAD();
    if (m_permissions)
        m_permissions->reject();
}

std::optional<std::string> WindowedShell::ChooseCacheMirrorConfig(int32_t, const std::string&,
                                                                  const std::string&) {
    VSM_ASSERT_UI_THREAD();
    // The three arguments play no part in the choice. exec() runs its own event loop, so other
    // calls can reach this shell before it returns.
    dialogs::CSelectConfigDialog dialog;
    if (dialog.exec() != QDialog::Accepted) {
        m_output.Line("cache mirror", "no configuration chosen");
        // No value means the user chose nothing, which differs from a chosen name that is empty.
        return std::nullopt;
    }
    m_output.Line("cache mirror", "chose \"" + dialog.GetSelectedName() + "\"");
    return dialog.GetSelectedName();
}

void WindowedShell::ShowCacheMirrorError(int32_t sessionId, int32_t error) {
    VSM_ASSERT_UI_THREAD();
    char code[16];
    // The cast keeps the bits of a negative code: -2 gives 0xFFFFFFFE, and 5 gives 0x00000005. Ten
    // characters and the terminator fit the buffer.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(error));
    m_output.Line("cache mirror error", code);
    dialogs::CFtpErrorDlg dialog(error, sessionId);
    dialog.exec();
}

void WindowedShell::AddRecentSession(const RecentSessionEntry& entry) {
    VSM_ASSERT_UI_THREAD();
    // Without session preferences the entry is dropped silently, as in the two removals below.
    if (CSessionPrefs* prefs = GetSessionPrefs())
        prefs->AddRecentSession({entry.kind, entry.name, entry.sessionId, 0, entry.writable,
                                 entry.empty, entry.encrypted},
                                true);
}

void WindowedShell::RemoveRecentSession(int32_t sessionId) {
    VSM_ASSERT_UI_THREAD();
    if (CSessionPrefs* prefs = GetSessionPrefs())
        prefs->RemoveRecentSession(sessionId, false);
}

void WindowedShell::RemoveFavorite(int32_t id, int32_t kind) {
    VSM_ASSERT_UI_THREAD();
    // The preferences take kind before id, the reverse of this method's order. Both are int32_t,
    // so the compiler would not notice a swap.
    if (CSessionPrefs* prefs = GetSessionPrefs())
        prefs->RemoveFavorite(kind, id, true);
}

} // namespace vsm::shell
