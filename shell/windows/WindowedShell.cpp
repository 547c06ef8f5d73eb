#include "shell/windows/WindowedShell.h"

#include "platform/ui/UiService.h"
#include "shell/HeadlessOutput.h"
#include "shell/HeadlessShell.h"
#include "shell/windows/ButtonBar.h"
#include "shell/windows/ChatPane.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/ReconnectDlg.h"
#include "shell/windows/StatusBar.h"

namespace vsm::shell {

namespace pui = platform::ui;

WindowedShell::WindowedShell(HeadlessOutput& output, std::function<CVsmControlServices*()> services)
    : m_output(output), m_unwired(std::make_unique<HeadlessShell>(output, std::move(services))) {}

WindowedShell::~WindowedShell() = default;

void WindowedShell::SetStatusText(const std::string& text, bool busy) {
    m_output.Line("status", text);
    if (m_frame)
        m_frame->GetStatusBar()->SetStatusText(QString::fromStdString(text), busy);
}

void WindowedShell::SetSessionTitle(int32_t sessionId, const std::string& projectName,
                                    const std::string& sessionName) {
    if (m_frame)
        m_frame->SetSessionTitle(sessionId, projectName, sessionName);
}

void WindowedShell::SetMessagesAvailable(bool available) {
    if (m_frame)
        m_frame->GetButtonBar()->SetMessagesAvailable(available);
}

void WindowedShell::SetWebTarget(const std::string& name, const std::string& url) {
    if (m_frame)
        m_frame->GetButtonBar()->SetWebTarget(name, url);
}

void WindowedShell::SetHelpUrl(const std::string& url) {
    if (m_frame)
        m_frame->SetHelpUrl(url);
}

void WindowedShell::ShowAllWindows(ShowCommand command) {
    if (!m_frame || m_frame->IsShuttingDown())
        return;
    if (command == SW_HIDE) {
        m_frame->hide();
    } else if (!m_connect) {
        m_frame->show();
        if (command == SW_RESTORE)
            m_frame->repaint();
    }
}

void WindowedShell::OnMainWindowCommand(int32_t command) {
    if (m_frame)
        m_frame->OnCommand(command);
}

void WindowedShell::RemoveSessionCommands() {
    if (m_frame)
        m_frame->RemoveSessionCommands();
}

void WindowedShell::ShowPreferences() {
    m_unwired->ShowPreferences();
}

void WindowedShell::ShowReconnect(int32_t delaySeconds) {
    m_output.Line("reconnect", "in " + std::to_string(delaySeconds) + " s");
    if (!m_frame || m_frame->IsShuttingDown())
        return;
    // One countdown at a time: a later failure while it runs changes nothing.
    if (m_reconnecting)
        return;
    m_reconnecting = true;
    CReconnectDlg dialog(
        delaySeconds, [this] { return m_gluey ? m_gluey() : nullptr; }, nullptr, m_frame);
    dialog.exec();
    m_reconnecting = false;
}

void WindowedShell::AskSessionKey(bool creatingSession, const std::string& keyCheckValue) {
    m_unwired->AskSessionKey(creatingSession, keyCheckValue);
}

void WindowedShell::OpenUrl(const std::string& url) {
    m_output.Line("url", url);
    if (m_openUrl)
        m_openUrl(url);
}

void WindowedShell::AddChatText(const std::string& line) {
    if (m_frame)
        m_frame->GetChatPane()->AddText(line);
}

void WindowedShell::AddPrivateChatLine(int32_t userNumber, const std::string& line) {
    if (m_frame)
        m_frame->GetChatPane()->OnPrivateChatLine(userNumber, line);
}

void WindowedShell::AddChatUser(int32_t userNumber) {
    if (m_frame)
        m_frame->GetChatPane()->AddUser(userNumber);
}

void WindowedShell::RemoveChatUser(int32_t userNumber) {
    if (m_frame)
        m_frame->GetChatPane()->RemoveUser(userNumber);
}

void WindowedShell::EnableChat(bool enabled) {
    if (m_frame)
        m_frame->GetChatPane()->EnableChat(enabled);
}

void WindowedShell::SetLogonProgressText(const std::string& text) {
    m_output.Line("status", text);
    if (m_connect)
        m_connect->SetProgressText(text);
    else if (CVCLoginProgress* progress = CVCLoginProgress::Open())
        progress->SetStatusText(ShownServerText(text));
}

void WindowedShell::ShowLogonFailed(const std::string& text) {
    m_output.Line("logon failed", text);
    if (m_connect) {
        m_connect->ShowLogonFailed(text);
    } else if (CVCLoginProgress* progress = CVCLoginProgress::Open()) {
        // A logon without the dialog: its progress window says why and
        // offers help; Cancel ends it.
        progress->SetStatusText(ShownServerText(text));
        progress->StopAnimation();
        progress->ShowHelpButton();
    }
}

void WindowedShell::CloseConnectDialog() {
    m_output.Line("logon", "done");
    if (m_connect) {
        m_connect->OnCloseRequest();
        return;
    }
    if (CVCLoginProgress* progress = CVCLoginProgress::Open())
        progress->CloseWindow();
    // Logged on without the dialog (from a logon file): the window shows now.
    if (m_frame && !m_frame->IsShuttingDown() && !m_frame->isVisible()) {
        m_frame->show();
        m_frame->RestoreWindowPlacement();
        m_frame->ApplyTopmost();
    }
}

BoxAnswer WindowedShell::ShowMessageBox(const std::string& text, const std::string& caption,
                                        BoxButtons buttons) {
    m_output.Line("message", caption.empty() ? text : caption + ": " + text);
    if (buttons == BoxButtons::Ok) {
        pui::uiService().Tell(text, caption, pui::BoxIcon::None);
        return BOX_OK;
    }
    return pui::uiService().Ask(text, caption, pui::BoxChoice::OkCancel, pui::BoxIcon::None) ==
                   pui::BoxReply::Ok
               ? BOX_OK
               : BOX_CANCEL;
}

void WindowedShell::OpenSessionBrowser(const SessionBrowserRequest& request) {
    m_unwired->OpenSessionBrowser(request);
}

void WindowedShell::OpenCreateSessionDialog(const std::string& nameText,
                                            const std::string& caption) {
    m_unwired->OpenCreateSessionDialog(nameText, caption);
}

void WindowedShell::OpenEditSessionDialog(const std::string& caption) {
    m_unwired->OpenEditSessionDialog(caption);
}

void WindowedShell::CloseBrowser() {
    m_unwired->CloseBrowser();
}

void WindowedShell::ShowFileSystemView(const std::string& path, const std::string& name,
                                       bool secure) {
    m_unwired->ShowFileSystemView(path, name, secure);
}

void WindowedShell::OpenPermissionsDialog(int32_t id, int32_t kind, const std::string& name) {
    m_unwired->OpenPermissionsDialog(id, kind, name);
}

void WindowedShell::ShowPermissions(const std::vector<uint8_t>& permissions) {
    m_unwired->ShowPermissions(permissions);
}

void WindowedShell::ClosePermissionsDialog() {
    m_unwired->ClosePermissionsDialog();
}

std::optional<std::string> WindowedShell::ChooseCacheMirrorConfig(int32_t sessionId,
                                                                  const std::string& first,
                                                                  const std::string& second) {
    return m_unwired->ChooseCacheMirrorConfig(sessionId, first, second);
}

void WindowedShell::ShowCacheMirrorError(int32_t sessionId, int32_t error) {
    m_unwired->ShowCacheMirrorError(sessionId, error);
}

void WindowedShell::AddRecentSession(const RecentSessionEntry& entry) {
    if (m_frame)
        m_frame->AddRecentSession({entry.kind, entry.name, entry.sessionId, entry.projectId,
                                   entry.writable, entry.encrypted});
}

void WindowedShell::RemoveRecentSession(int32_t sessionId) {
    if (m_frame)
        m_frame->RemoveRecentSession(sessionId);
}

void WindowedShell::RemoveFavorite(int32_t id, int32_t kind) {
    if (m_frame)
        m_frame->RemoveFavorite(id, kind);
}

} // namespace vsm::shell
