#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Show commands of ShowAllWindows, with the values the windows expect.
enum ShowCommand : int32_t {
    SW_HIDE = 0,
    SW_SHOW = 5,
    SW_RESTORE = 9,
};

// Commands of the main window the control services reach.
constexpr int32_t ID_CONNECT_DISCONNECT = 32773;
// The File menu's session commands, removed when the services library loads
// sessions itself.
constexpr int32_t ID_CREATE_ONLINE_SESSION = 32796;
constexpr int32_t ID_LOAD_ONLINE_SESSION = 32797;
constexpr int32_t ID_EDIT_PERMISSIONS = 32798;
constexpr int32_t ID_SESSION_PERMISSIONS = 32802;
constexpr int32_t ID_PROJECT_PERMISSIONS = 32803;

enum class BoxButtons { Ok, OkCancel };
// A message box's answer, as the box's owner sees it.
enum BoxAnswer : int32_t {
    BOX_NOT_SHOWN = 0,
    BOX_OK = 1,
    BOX_CANCEL = 2,
};

// A session browser the services library asked for: its start folder and
// item, caption and, for the format variants, the format filter's values.
struct SessionBrowserRequest {
    int32_t folderId = 0;
    std::optional<int32_t> itemId;
    std::string caption;
    std::optional<int32_t> sampleRate;
    std::optional<int32_t> bitDepth;
};

// A joined session for the recent-sessions list.
struct RecentSessionEntry {
    int32_t kind = 2;
    std::string name;
    int32_t sessionId = 0;
    int32_t projectId = 0;
    bool writable = false;
    bool empty = false;
    bool encrypted = false;
};

// What the control services show the user: the main window with its bars and
// chat pane, the logon windows, message boxes, browsers and dialogs. Every
// operation runs on the user-interface thread only; the control services hand
// work over from other threads. An operation on a window that does not exist
// does nothing. The windowed application and the headless one (one line per
// thing a window would show) implement it; tests record it.
class IControlShell {
public:
    virtual ~IControlShell() = default;

    // Main window and its bars.
    virtual void SetStatusText(const std::string& text, bool busy) = 0;
    // Number 0: no session; otherwise the session's project and name.
    virtual void SetSessionTitle(int32_t sessionId, const std::string& projectName,
                                 const std::string& sessionName) = 0;
    virtual void SetMessagesAvailable(bool available) = 0;
    // The address a named button (and, for "HELP", the help commands) opens;
    // an empty address clears it.
    virtual void SetWebTarget(const std::string& name, const std::string& url) = 0;
    virtual void SetHelpUrl(const std::string& url) = 0;
    // Shows or hides the main window, the browser and the permissions dialog;
    // SW_RESTORE also redraws the main window at once.
    virtual void ShowAllWindows(ShowCommand command) = 0;
    // A command of the main window, as its menu would give it.
    virtual void OnMainWindowCommand(int32_t command) = 0;
    // Removes the File menu's session commands and the separators that framed
    // them.
    virtual void RemoveSessionCommands() = 0;
    virtual void ShowPreferences() = 0;
    // Offers to reconnect, by itself after delaySeconds.
    virtual void ShowReconnect(int32_t delaySeconds) = 0;
    // Asks for the session key: to create an encrypted session, or to join one
    // whose key check value is given. The answer goes to SetSessionKey and
    // ReleaseEventWait of the control services.
    virtual void AskSessionKey(bool creatingSession, const std::string& keyCheckValue) = 0;
    // Only http and https addresses reach it.
    virtual void OpenUrl(const std::string& url) = 0;

    // Chat pane.
    virtual void AddChatText(const std::string& line) = 0;
    virtual void AddPrivateChatLine(int32_t userNumber, const std::string& line) = 0;
    virtual void AddChatUser(int32_t userNumber) = 0;
    virtual void RemoveChatUser(int32_t userNumber) = 0;
    virtual void EnableChat(bool enabled) = 0;

    // Logon windows.
    virtual void SetLogonProgressText(const std::string& text) = 0;
    // The logon failed: the progress window shows the text, stops and offers
    // help.
    virtual void ShowLogonFailed(const std::string& text) = 0;
    virtual void CloseConnectDialog() = 0;

    // A modal message box; no caption when empty.
    virtual BoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                     BoxButtons buttons) = 0;

    // Session browsers; one at a time. A browser that goes away calls
    // ClearBrowser of the control services, and CancelRequest when the user
    // closed one the services library asked for.
    virtual void OpenSessionBrowser(const SessionBrowserRequest& request) = 0;
    virtual void OpenCreateSessionDialog(const std::string& nameText,
                                         const std::string& caption) = 0;
    virtual void OpenEditSessionDialog(const std::string& caption) = 0;
    virtual void CloseBrowser() = 0;
    // A folder view for the open browser; the shell takes the file at path.
    virtual void ShowFileSystemView(const std::string& path, const std::string& name,
                                    bool secure) = 0;
    // The server gave no view (its box has been shown): the open browser no
    // longer waits for one.
    virtual void FileSystemViewFailed() = 0;

    // Permissions dialog; it calls ClearPermissionsDialog when it goes away.
    virtual void OpenPermissionsDialog(int32_t id, int32_t kind, const std::string& name) = 0;
    virtual void ShowPermissions(const std::vector<uint8_t>& permissions) = 0;
    virtual void ClosePermissionsDialog() = 0;

    // Cache-mirror dialogs: the name of the configuration chosen, or nothing.
    virtual std::optional<std::string> ChooseCacheMirrorConfig(int32_t sessionId,
                                                               const std::string& first,
                                                               const std::string& second) = 0;
    virtual void ShowCacheMirrorError(int32_t sessionId, int32_t error) = 0;

    // Recent sessions and favourites.
    virtual void AddRecentSession(const RecentSessionEntry& entry) = 0;
    // Not saved until the next change that saves.
    virtual void RemoveRecentSession(int32_t sessionId) = 0;
    // Removes the favourite of the kind (1 project folder, 2 session) and saves.
    virtual void RemoveFavorite(int32_t id, int32_t kind) = 0;
};
