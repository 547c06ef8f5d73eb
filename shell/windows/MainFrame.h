#pragma once

#include "persistence/Status.h"
#include "platform/ui/ToolBarImageList.h"
#include "platform/window/WindowTypes.h"
#include "shell/StartUp.h"
#include "shell/windows/StatusBar.h"
#include "shell/windows/TickTimer.h"
#include "transport/UiEvents.h"

#include <QDateTime>
#include <QFont>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPreferences;
class IVsmGluey;
class QMenu;

namespace Ui {
class MainFrame;
}

// The control application's main window: the button bar, the status bar and
// the chat pane; the menu with the session commands, favourites and recent
// sessions; its saved placement; the chat log; and the handler of the events
// other threads post to the windows. Hidden from its start until a logon in
// collaboration mode shows it.
namespace vsm::shell {

class CVCButtonBar;
class CVCChat;
class IChatServices;

// What the main window asks of the rest of the control application.
class IFrameServices {
public:
    virtual ~IFrameServices() = default;
    // The control services (collaboration) and the delivery controller (the
    // delivery modes; null while the program has none).
    virtual IVsmGluey* Collaboration() = 0;
    virtual IVsmGluey* Delivery() = 0;
    virtual AppMode Mode() = 0;
    virtual bool IsCriticalOperation() = 0;
    virtual bool IsTransferRunning() = 0;
    virtual bool IsPaused() = 0;
    // The current session and project; 0 when none.
    virtual int32_t SessionId() = 0;
    virtual int32_t ProjectId() = 0;
    virtual void SendChat(const std::string& text) = 0;
    virtual CPreferences* Preferences() = 0;
    // Brackets a modal dialog (it pauses a delivery).
    virtual void BeginModal() = 0;
    virtual void EndModal() = 0;
};

// The dialogs other window folders bring; until they are wired in, each does
// nothing.
struct FrameDialogs {
    std::function<void()> createSession;
    std::function<void()> loadSession;
    std::function<void()> editPermissions;
    // kind 2 session, 1 project; the id and name of the target.
    std::function<void(int32_t kind, int32_t id, const std::string& name)> permissions;
    std::function<void()> preferencesSheet;
    std::function<void()> cacheMirrorSettings;
    std::function<void(int32_t seconds)> reconnect;
    std::function<void(bool creating, const std::string& keyCheckValue)> sessionKey;
    std::function<void()> removeFavorites;
    std::function<void(int32_t folderId, const std::string& folderName)> openProjectFavorite;
    std::function<void()> createStatusWindow;
    std::function<void()> closeStatusWindow;
    std::function<void(int32_t page)> loginPage;
    // A ticket a second start handed over while a delivery logs on or
    // chooses its folder, before any window of its own is up.
    std::function<void(const std::string& path)> openHandedOverFile;
    std::function<void()> deliveryLoggedOn;
    std::function<void()> userListChanged;
    std::function<void()> packComplete;
    std::function<void()> about;
};

// A favourite or a recent session as the menus show it.
struct SessionEntry {
    int32_t kind = 2; // 1 project folder, 2 session
    std::string name;
    int32_t sessionId = 0;
    int32_t projectId = 0;
    bool writable = false;
    bool encrypted = false;
};

// The image of an entry in the favourites' image list; -1 for none.
int EntryImageIndex(const SessionEntry& entry);

class CMainFrame : public QMainWindow, public ui::IUiEventSink {
    Q_OBJECT
public:
    // Preference section and keys of the placement, and their defaults.
    static constexpr char kSection[] = "VesmarDelivery";
    static constexpr WindowRect kDefaultRect{100, 130, 423, 365};
    static constexpr int32_t kSwHide = 0;
    static constexpr int32_t kSwShowMinimized = 2;
    static constexpr int32_t kSwShow = 5;
    static constexpr int32_t kSwRestore = 9;
    static constexpr int kFirstFavoriteId = 32851;
    static constexpr int kFirstRecentId = 32811;
    static constexpr int kLastFavoriteId = 32870;
    static constexpr int kLastRecentId = 32830;

    struct Hooks {
        IFrameServices* services = nullptr;
        FrameDialogs dialogs;
        // The application's Connect dialog; true when it ended with OK.
        std::function<bool()> showConnectDialog;
        // A page the user asked for: opened at once (count the visit or not).
        std::function<void(const std::string& url, bool countVisit)> openUrl;
        // A page the server pushed: opened once the user agreed.
        std::function<void(const std::string& url)> openPushedUrl;
        // The help page: the address the server named, else empty.
        std::function<std::string()> helpUrl;
        // Ends the program's loop.
        std::function<void()> quit;
        // The desktop's free area, the local clock.
        std::function<WindowRect()> desktop;
        std::function<QDateTime()> now;
        std::unique_ptr<HoverTimer> hoverTimer;
        // The chat pane's services, font dialog and blink timer.
        IChatServices* chat = nullptr;
        std::function<std::optional<QFont>(const QFont& current)> chooseFont;
        std::unique_ptr<TickTimer> chatBlinkTimer;
    };

    explicit CMainFrame(Hooks hooks, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CVCButtonBar* GetButtonBar() const { return m_buttonBar; }
    CVCStatusBar* GetStatusBar() const { return m_statusBar; }
    CVCChat* GetChatPane() const { return m_chatPane; }
    // The platform window other processes and threads reach the frame by
    // (titled as the services library looks for it).
    platform::WindowHandle Handle() const { return m_window; }

    bool IsShuttingDown() const { return m_shuttingDown; }

    void RestoreWindowPlacement();
    void SaveWindowPlacement();
    void ApplyTopmost();
    void LayoutPanes();
    void UpdateMinimumSize();
    void AppendChatLog(const std::string& text);
    bool IsChatLogging() const { return m_chatLogging; }
    const std::string& ChatLogPath() const { return m_chatLogPath; }
    // The file name suggested for a new chat log.
    std::string SuggestedChatLogName() const;

    // Favourites and recent sessions: the logged-on user's stored lists
    // (control/sessions/SessionPrefs.h).
    void SetFavorites(std::vector<SessionEntry> favorites);
    std::vector<SessionEntry> Favorites() const;
    void AddRecentSession(const SessionEntry& entry);
    void RemoveRecentSession(int32_t sessionId);
    void RemoveFavorite(int32_t id, int32_t kind);
    void FillFavoritesMenu(QMenu* menu);
    void FillProjectFavoritesMenu(QMenu* menu);
    void FillRecentSessionsMenu(QMenu* menu);
    void JoinRecentSession(int command);
    QMenu* FavoritesMenu() const;
    QMenu* RecentSessionsMenu() const;

    // The session the title shows; id 0 for none.
    void SetSessionTitle(int32_t sessionId, const std::string& projectName,
                         const std::string& sessionName);
    void SetHelpUrl(const std::string& url) { m_helpUrl = url; }
    // Removes the File menu's session commands and the separators that framed
    // them.
    void RemoveSessionCommands();

    // A command as the menu gives it (also posted by other parts).
    void OnCommand(int command);
    // Brings the menu's texts, checks and enabled states up to date.
    void UpdateCommandUi();
    QAction* Action(int command) const;

    // A web link file to process on the next ProcessLinkFile event.
    void SetPendingLinkFile(const std::string& path) { m_pendingLinkFile = path; }
    // 1 when processed, 0 when refused.
    int ProcessLinkFile();
    // The user and password a link file handed over.
    const std::string& PendingUser() const { return m_pendingUser; }

    void OnUiEvent(ui::UiEvent event) override;

    // The Connect/Disconnect command.
    void ConnectDisconnect();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::MessageResult HandleMessage(uint32_t message, platform::WParam wParam,
                                          platform::LParam lParam);
    bool TakeHandOver(const platform::CopyData& block);
    void Close();
    void LogOff();
    void ToggleChatLog();
    void ShowPreferences();
    void RunModal(const std::function<void()>& dialog);
    void AddToFavorites();
    void OpenFavorite(int command);
    void OpenWebMenuPage(const char* target);
    void OpenHelp();
    void ShowSessionEntries(QMenu* menu, const std::vector<SessionEntry>& entries, int firstId,
                            const char* emptyText, bool keepFixedItems);
    IVsmGluey* Gluey() const;

    Hooks m_hooks;
    std::unique_ptr<Ui::MainFrame> m_ui;
    CVCButtonBar* m_buttonBar = nullptr;
    CVCStatusBar* m_statusBar = nullptr;
    CVCChat* m_chatPane = nullptr;
    platform::ui::ToolBarImageList m_menuImages;
    std::vector<QPixmap> m_entryImages;
    // The entries the favourites and recent sessions menus were last filled
    // with, in the order of their commands.
    std::vector<SessionEntry> m_shownFavorites;
    std::vector<SessionEntry> m_shownRecent;
    platform::WindowHandle m_window = 0;
    bool m_shuttingDown = false;
    bool m_closing = false;
    bool m_chatLogging = false;
    std::string m_chatLogPath;
    bool m_alwaysOnTop = true;
    std::string m_pendingLinkFile;
    std::string m_pendingUser;
    std::string m_pendingPassword;
    std::string m_helpUrl;
    int32_t m_sessionId = 0;
    std::string m_projectName;
    std::string m_sessionName;
};

} // namespace vsm::shell
