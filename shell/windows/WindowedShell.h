#pragma once

#include "control/IControlShell.h"

#include <QPointer>

#include <functional>
#include <memory>

class CVsmControlServices;
class IVsmGluey;

// The shell of the control application with windows: what the control
// services show goes to the main frame, its bars and chat pane, the Connect
// dialog, the reconnect dialog, the private chat windows, the session
// browsers, and the permissions, session-key and cache-mirror dialogs. Runs on
// the user-interface thread.
namespace vsm::dialogs {
class CKeyDlg;
class CPermissionsDialog;
} // namespace vsm::dialogs

namespace vsm::shell {

class CMainFrame;
class CReconnectDlg;
class CVCLoginDialog;
class SessionWindows;
class HeadlessOutput;
class HeadlessShell;

class WindowedShell final : public IControlShell {
public:
    // services: the control services of the moment (null once gone).
    // openPushedUrl opens an address the server pushed once the user agreed.
    WindowedShell(HeadlessOutput& output, std::function<CVsmControlServices*()> services);
    ~WindowedShell() override;

    void SetMainFrame(CMainFrame* frame);
    SessionWindows& Sessions() { return *m_sessions; }
    void SetConnectDialog(CVCLoginDialog* dialog) { m_connect = dialog; }
    // Opens a page pushed by the server, after asking the user.
    // The object the reconnect dialog reconnects or logs off: the control
    // services in collaboration, else the delivery controller.
    void SetGluey(std::function<IVsmGluey*()> gluey) { m_gluey = std::move(gluey); }
    void SetUrlOpener(std::function<void(const std::string& url)> open) {
        m_openUrl = std::move(open);
    }

    void SetStatusText(const std::string& text, bool busy) override;
    void SetSessionTitle(int32_t sessionId, const std::string& projectName,
                         const std::string& sessionName) override;
    void SetMessagesAvailable(bool available) override;
    void SetWebTarget(const std::string& name, const std::string& url) override;
    void SetHelpUrl(const std::string& url) override;
    void ShowAllWindows(ShowCommand command) override;
    void OnMainWindowCommand(int32_t command) override;
    void RemoveSessionCommands() override;
    void ShowPreferences() override;
    void ShowReconnect(int32_t delaySeconds) override;
    void AskSessionKey(bool creatingSession, const std::string& keyCheckValue) override;
    void OpenUrl(const std::string& url) override;
    void AddChatText(const std::string& line) override;
    void AddPrivateChatLine(int32_t userNumber, const std::string& line) override;
    void AddChatUser(int32_t userNumber) override;
    void RemoveChatUser(int32_t userNumber) override;
    void EnableChat(bool enabled) override;
    void SetLogonProgressText(const std::string& text) override;
    void ShowLogonFailed(const std::string& text) override;
    void CloseConnectDialog() override;
    BoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                             BoxButtons buttons) override;
    void OpenSessionBrowser(const SessionBrowserRequest& request) override;
    void OpenCreateSessionDialog(const std::string& nameText, const std::string& caption) override;
    void OpenEditSessionDialog(const std::string& caption) override;
    void CloseBrowser() override;
    void ShowFileSystemView(const std::string& path, const std::string& name, bool secure) override;
    void FileSystemViewFailed() override;
    void OpenPermissionsDialog(int32_t id, int32_t kind, const std::string& name) override;
    void ShowPermissions(const std::vector<uint8_t>& permissions) override;
    void ClosePermissionsDialog() override;
    std::optional<std::string> ChooseCacheMirrorConfig(int32_t sessionId, const std::string& first,
                                                       const std::string& second) override;
    void ShowCacheMirrorError(int32_t sessionId, int32_t error) override;
    void AddRecentSession(const RecentSessionEntry& entry) override;
    void RemoveRecentSession(int32_t sessionId) override;
    void RemoveFavorite(int32_t id, int32_t kind) override;

private:
    HeadlessOutput& m_output;
    std::function<CVsmControlServices*()> m_services;
    // The modeless dialogs while they are open.
    QPointer<dialogs::CPermissionsDialog> m_permissions;
    QPointer<dialogs::CKeyDlg> m_keyDialog;
    std::unique_ptr<HeadlessShell> m_unwired;
    std::unique_ptr<SessionWindows> m_sessions;
    CMainFrame* m_frame = nullptr;
    CVCLoginDialog* m_connect = nullptr;
    std::function<void(const std::string& url)> m_openUrl;
    std::function<IVsmGluey*()> m_gluey;
    // The reconnect countdown while it is open.
    QPointer<CReconnectDlg> m_reconnect;
};

} // namespace vsm::shell
