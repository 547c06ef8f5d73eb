#pragma once

#include "control/IControlShell.h"

#include <functional>
#include <memory>

class CVsmControlServices;
class QTimer;

// The shell of the control application without windows: every thing a window
// would show becomes one line of the headless output, and what would wait for
// the user is answered as a user closing it would: message boxes with OK,
// browsers and dialogs closed (a request of the services library is
// cancelled), no cache-mirror choice, the session key "CANCEL", no
// permissions. Addresses are printed, never opened. A failed reconnection
// reconnects by itself after its delay. Runs on the user-interface thread.
namespace vsm::shell {

class HeadlessOutput;

class HeadlessShell final : public IControlShell {
public:
    // Calls after some seconds, replacing a call still pending.
    using Timer = std::function<void(int seconds, std::function<void()> call)>;

    // services: the control services of the moment (null once gone).
    HeadlessShell(HeadlessOutput& output, std::function<CVsmControlServices*()> services);
    ~HeadlessShell() override;
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    // Replaces the reconnect timer (a Qt timer on the user-interface thread).
    void SetTimer(Timer timer) { m_timer = std::move(timer); }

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
    // A browser or dialog the services library asked for, closed by the user
    // once the present work is done.
    void CloseAsTheUserWould(const std::string& what, const std::string& caption);
    void StartQtTimer(int seconds, std::function<void()> call);

    HeadlessOutput& m_output;
    std::function<CVsmControlServices*()> m_services;
    Timer m_timer;
    std::unique_ptr<QTimer> m_reconnectTimer;
};

} // namespace vsm::shell
