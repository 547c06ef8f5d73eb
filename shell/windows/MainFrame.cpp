/*
 * Shows a collaboration and turns commands, messages and service events into actions. Menu
 * commands and WM_COMMAND meet in OnCommand, platform messages in HandleMessage and the services'
 * events in OnUiEvent; they share operations such as ConnectDisconnect, LogOff and Close. Dialogs,
 * services and web pages are reached through the hooks, which may be empty. Favorites and recent
 * sessions live in the session preferences, while the frame keeps the lists its menus last showed
 * to resolve a choice. Window placement is saved before the frame hides and restored after it is
 * shown again.
 */
#include "shell/windows/MainFrame.h"

#include "control/IControlShell.h"
#include "control/IVsmGluey.h"
#include "control/sessions/SessionPrefs.h"
#include "foundation/Memory.h"
#include "foundation/Preferences.h"
#include "foundation/VsmException.h"
#include "platform/Files.h"
#include "platform/ui/BringToFront.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/UiService.h"
#include "platform/window/Window.h"
#include "shell/HostLink.h"
#include "shell/StartUp.h"
#include "shell/WebPages.h"
#include "shell/windows/ButtonBar.h"
#include "shell/windows/ChatPane.h"
#include "shell/windows/MainFrameAccelerators.h"
#include "shell/windows/Pictures.h"
#include "shell/windows/StatusBar.h"
#include "transport/ShellMessages.h"
#include "ui_MainFrame.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vsm::shell {
namespace {

namespace pui = platform::ui;

// The title the services library closes the control application by.
constexpr char kLibraryWindowTitle[] = "VesmarControl";

// The numbers tie the form to the code: Action finds an action by its number and OnCommand
// switches on it, so a number changed here has to change in the form too.
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_HELP_TOPICS = 57667;
constexpr int ID_HELP = 57670;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_ALWAYS_ON_TOP = 32771;
constexpr int ID_LOG_CHAT = 32790;
constexpr int ID_PREFERENCES = 32792;
constexpr int ID_CACHE_MIRROR_SETTINGS = 32793;
constexpr int ID_SESSION_DETAILS = 32799;
constexpr int ID_PROJECTS = 32800;
constexpr int ID_MESSAGES = 32801;
constexpr int ID_ADD_FAVORITE = 32900;
constexpr int ID_REMOVE_FAVORITES = 32901;

constexpr char kShowCmdKey[] = "ShowCmd";
constexpr char kMaxXKey[] = "ptMaxPosition.x";
constexpr char kMaxYKey[] = "ptMaxPosition.y";
constexpr char kLeftKey[] = "rcNormalPosition.left";
constexpr char kTopKey[] = "rcNormalPosition.top";
constexpr char kRightKey[] = "rcNormalPosition.right";
constexpr char kBottomKey[] = "rcNormalPosition.bottom";
constexpr char kShowButtonBarKey[] = "Show Button Bar";
constexpr char kShowStatusBarKey[] = "Show Status Bar";
constexpr char kAlwaysOnTopKey[] = "Always On Top";
constexpr int32_t kSwShowNormal = 1;
constexpr int32_t kSwShowMaximized = 3;

constexpr char kNoFavorites[] = "No Favorites";
constexpr char kNoRecentSessions[] = "No Recent Sessions";
constexpr char kJoinFirst[] =
    "You must join an online session in order to add it to your favorites.";
constexpr char kChatLogFailed[] = "The chat log file could not be opened because of this error: ";
constexpr int kMinHeightExtra = 20;
constexpr int kInitialHeight = 300;

// The exception hands out a copy the caller must free, so the text is taken into a string before
// VsmDeallocate. A null description gives an empty text.
std::string Describe(CVsmException& failure) {
    char* copy = failure.GetDescriptionCopy();
    const std::string text = copy ? copy : "";
    VsmDeallocate(copy);
    return text;
}

bool IsCollaboration(AppMode mode) {
    return mode == APP_MODE_COLLABORATION;
}

// The stored entry has one id whose meaning depends on the kind: for kind 1 it is the project,
// otherwise the session, with the project in id2. A stored kind 1 with id 7 becomes session 0,
// project 7; a kind 2 with id 12 and id2 7 becomes session 12, project 7.
SessionEntry FrameEntry(const CSessionPrefsEntry& stored) {
    const bool folder = stored.kind == 1;
    return {
        stored.kind,     stored.name,     folder ? 0 : stored.id, folder ? stored.id : stored.id2,
        stored.writable, stored.encrypted};
}

// The reverse of FrameEntry: kind 1 puts its project in the first id and 0 in the second. The two
// have to stay in step, or a favorite saved once would come back naming something else.
CSessionPrefsEntry StoredEntry(const SessionEntry& entry) {
    const bool folder = entry.kind == 1;
    return {entry.kind,
            entry.name,
            folder ? entry.projectId : entry.sessionId,
            folder ? 0 : entry.projectId,
            entry.writable,
            false,
            entry.encrypted};
}

std::vector<SessionEntry> StoredFavorites() {
    std::vector<SessionEntry> entries;
    if (CSessionPrefs* prefs = GetSessionPrefs())
        for (int i = 1; i <= prefs->GetFavoriteCount(); ++i)
            entries.push_back(FrameEntry(*prefs->GetFavorite(i)));
    return entries;
}

// The recent sessions the menu shows: at most the stored limit.
std::vector<SessionEntry> ShownRecentSessions() {
    std::vector<SessionEntry> entries;
    if (CSessionPrefs* prefs = GetSessionPrefs())
        for (int i = 1; i <= prefs->GetRecentSessionCount(); ++i)
            entries.push_back(FrameEntry(*prefs->GetRecentSession(i)));
    return entries;
}

} // namespace

// Picks the picture for a favorite or recent session: kind 1 gives 0 if writable and 1 if not,
// kind 2 gives 2 to 5. A read-only, encrypted session, for example, gives 5. Other kinds give -1,
// which the menu code takes as no picture.
int EntryImageIndex(const SessionEntry& entry) {
    if (entry.kind == 1)
        return entry.writable ? 0 : 1;
    if (entry.kind == 2) {
        if (entry.writable)
            return entry.encrypted ? 3 : 2;
        return entry.encrypted ? 5 : 4;
    }
    return -1;
}

// Builds the parts in the order they lean on each other: the form first, as the loops below search
// its actions and menus, then the bars and the chat pane, and last the platform window and the
// event sink, through which calls from outside arrive.
CMainFrame::CMainFrame(Hooks hooks, QWidget* parent)
    : QMainWindow(parent), m_hooks(std::move(hooks)), m_ui(std::make_unique<Ui::MainFrame>()) {
    m_ui->setupUi(this);
    InstallAccelerators(*this);
    setWindowIcon(pictures::AppIcon());
    m_entryImages = pictures::EntryImages();
    m_menuImages.Load({pictures::MenuStrip(), 16, 15, pictures::MenuCommands()});
    // Every command carries the image the toolbar strip gives its number.
    for (QAction* action : findChildren<QAction*>()) {
        // An action without a number reports 0 and is left unconnected; the others run through
        // OnCommand, so a menu choice and a WM_COMMAND of the same number do the same.
        const int command = pui::controlId(action);
        if (const int index = m_menuImages.GetImageIndex(static_cast<uint32_t>(command));
            index >= 0) {
            QPixmap image(m_menuImages.GetImageWidth(), m_menuImages.GetImageHeight());
            image.fill(Qt::transparent);
            QPainter painter(&image);
            m_menuImages.Draw(painter, index, 0, 0);
            painter.end();
            action->setIcon(image);
        }
        if (command != 0)
            connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    }
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            UpdateCommandUi();
            if (menu == FavoritesMenu())
                FillFavoritesMenu(menu);
            else if (menu == RecentSessionsMenu())
                FillRecentSessionsMenu(menu);
        });
    Action(ID_APP_ABOUT)->setText("&About VesmarDelivery...");

    QWidget* client = centralWidget();
    client->setAutoFillBackground(true);
    // The button bar is made before the status bar, so it gets a lookup instead of a pointer and
    // finds the status bar at the time it asks.
    const auto statusBarLookup = [this] { return m_statusBar; };
    m_buttonBar = new CVCButtonBar({statusBarLookup,
                                    [this](const std::string& url, bool count) {
                                        if (m_hooks.openUrl)
                                            m_hooks.openUrl(url, count);
                                    },
                                    [this](const std::string& text) {
                                        if (m_chatPane)
                                            m_chatPane->AddText(text);
                                    }},
                                   client);
    // The timer is moved out of the hooks and handed to the status bar, so m_hooks.hoverTimer must
    // not be used again. The chat blink timer below goes the same way.
    m_statusBar = new CVCStatusBar(client, std::move(m_hooks.hoverTimer));
    m_statusBar->SetButtonBar(m_buttonBar);
    // The minimum is set first: it can enlarge the window, and the panes are then laid out in the
    // final size.
    m_statusBar->SetLayoutHook([this] {
        UpdateMinimumSize();
        LayoutPanes();
    });
    CVCChat::Hooks chat;
    chat.statusBar = statusBarLookup;
    chat.services = m_hooks.chat;
    chat.preferences = m_hooks.services ? m_hooks.services->Preferences() : nullptr;
    chat.logLine = [this](const std::string& text) { AppendChatLog(text); };
    chat.chooseFont = m_hooks.chooseFont;
    chat.blinkTimer = std::move(m_hooks.chatBlinkTimer);
    m_chatPane = new CVCChat(std::move(chat), client);
    QFont statusFont = font();
    statusFont.setPixelSize(11);
    m_statusBar->SetLabelFont(statusFont);
    m_statusBar->SetSessionTitle(QString());
    UpdateMinimumSize();
    resize(CVCButtonBar::GetMinWidth(), kInitialHeight);

    // Messages to this window run HandleMessage on this frame, so the window has to be destroyed
    // before the frame is gone; Close or the destructor does so.
    m_window = platform::createWindow(
        kLibraryWindowTitle,
        [this](platform::WindowHandle, uint32_t message, platform::WParam wParam,
               platform::LParam lParam) { return HandleMessage(message, wParam, lParam); });
    if (m_window)
        platform::setMainWindow(m_window);
    // Set last, so that no service event reaches a half-built frame.
    ui::SetUiEventSink(this);
}

CMainFrame::~CMainFrame() {
    m_shuttingDown = true;
    ui::SetUiEventSink(nullptr);
    // The bar's buttons ask this frame for its status bar as they go (a leave
    // event): they go while the frame is still whole, not with its widget.
    if (m_statusBar)
        m_statusBar->SetButtonBar(nullptr);
    delete m_buttonBar;
    m_buttonBar = nullptr;
    // Close may have destroyed the window already and set the handle to 0. The main-window role is
    // given up only while this window still holds it, as another one may have taken it over.
    if (m_window) {
        if (platform::mainWindow() == m_window)
            platform::setMainWindow(0);
        platform::destroyWindow(m_window);
    }
}

// Searches the frame's children on each call, which also finds actions that RemoveSessionCommands
// took out of the menu, since removing an action does not delete it. Null for a number no action
// carries.
QAction* CMainFrame::Action(int command) const {
    for (QAction* action : findChildren<QAction*>())
        if (pui::controlId(action) == command)
            return action;
    return nullptr;
}

QMenu* CMainFrame::FavoritesMenu() const {
    return m_ui->menuFavorites;
}

QMenu* CMainFrame::RecentSessionsMenu() const {
    return m_ui->menuRecentSessions;
}

IVsmGluey* CMainFrame::Gluey() const {
    if (!m_hooks.services)
        return nullptr;
    return IsCollaboration(m_hooks.services->Mode()) ? m_hooks.services->Collaboration()
                                                     : m_hooks.services->Delivery();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutPanes();
}

// Stacks button bar, status bar and chat pane from the top; a hidden bar counts as height 0. With
// a client of 600 by 300, a bar of 40 and a status bar of 50, the status bar starts at 40 and the
// chat pane gets the 210 from 90 down. The floors of 0 keep a tiny window from giving negative
// sizes.
void CMainFrame::LayoutPanes() {
    if (!m_buttonBar || !m_statusBar || !m_chatPane)
        return;
    const QSize client = centralWidget()->size();
    const int barHeight = m_buttonBar->isVisibleTo(this) ? m_buttonBar->height() : 0;
    const int statusHeight = m_statusBar->isVisibleTo(this) ? m_statusBar->GetPreferredHeight() : 0;
    m_buttonBar->setGeometry(0, 0, std::max(0, client.width() - 1), m_buttonBar->height());
    m_statusBar->setGeometry(1, barHeight, std::max(0, client.width() - 2), statusHeight);
    m_chatPane->setGeometry(0, barHeight + statusHeight, client.width(),
                            std::max(0, client.height() - barHeight - statusHeight));
    update();
}

// Both bars and the chat pane's least, which grow with the chat font: a large
// one must not squeeze the received lines out of the window.
void CMainFrame::UpdateMinimumSize() {
    if (!m_statusBar || !m_chatPane)
        return;
    // A pane that asks for 12 gets 20, one that asks for 55 gets 55. Both bars are counted even
    // when hidden, so showing one again needs no new minimum.
    const int chatHeight = std::max(kMinHeightExtra, m_chatPane->MinimumHeight());
    setMinimumSize(CVCButtonBar::GetMinWidth(), CVCButtonBar::kBarHeight +
                                                    m_statusBar->GetPreferredHeight() + chatHeight +
                                                    menuBar()->sizeHint().height());
}

// The user's choice counts in collaboration alone; in the delivery modes or without services the
// flag is cleared. The preferences are not read here: RestoreWindowPlacement has to run first for
// the stored choice to apply.
void CMainFrame::ApplyTopmost() {
    const bool topmost =
        m_alwaysOnTop && m_hooks.services && IsCollaboration(m_hooks.services->Mode());
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    // Changing the flags hides a window; it keeps its state.
    if (visible)
        show();
}

void CMainFrame::SaveWindowPlacement() {
    CPreferences* preferences = m_hooks.services ? m_hooks.services->Preferences() : nullptr;
    if (!preferences)
        return;
    // A maximized or minimized window keeps its ordinary rectangle in normalGeometry; that one is
    // stored, so leaving the maximized state after a restart has a size to return to. The current
    // geometry stands in while there is none.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const int32_t showCommand =
        isMaximized() ? kSwShowMaximized : (isMinimized() ? kSwShowMinimized : kSwShowNormal);
    preferences->SetLong(kSection, kShowCmdKey, showCommand);
    preferences->SetLong(kSection, kMaxXKey, 0);
    preferences->SetLong(kSection, kMaxYKey, 0);
    preferences->SetLong(kSection, kLeftKey, normal.left());
    preferences->SetLong(kSection, kTopKey, normal.top());
    // The edges are stored as left plus width, not as QRect::right(), which is one less. Left 100
    // and width 400 give 500, and the restore's right minus left gives 400 again; with 499 the
    // window would lose a pixel on each round.
    preferences->SetLong(kSection, kRightKey, normal.left() + normal.width());
    preferences->SetLong(kSection, kBottomKey, normal.top() + normal.height());
}

// Applies the stored placement and view choices. A missing key yields the default passed with it.
// The frame has to be visible already if it is to be maximized or shown: for a hidden one the
// geometry and bars are set and it stays hidden.
void CMainFrame::RestoreWindowPlacement() {
    CPreferences* preferences = m_hooks.services ? m_hooks.services->Preferences() : nullptr;
    if (!preferences)
        return;
    int32_t showCommand = preferences->GetLong(kSection, kShowCmdKey, kSwRestore);
    WindowRect rect{preferences->GetLong(kSection, kLeftKey, kDefaultRect.left),
                    preferences->GetLong(kSection, kTopKey, kDefaultRect.top),
                    preferences->GetLong(kSection, kRightKey, kDefaultRect.right),
                    preferences->GetLong(kSection, kBottomKey, kDefaultRect.bottom)};
    const int32_t showButtonBar = preferences->GetLong(kSection, kShowButtonBarKey, kSwShow);
    const int32_t showStatusBar = preferences->GetLong(kSection, kShowStatusBarKey, kSwShow);
    m_alwaysOnTop = preferences->GetLong(kSection, kAlwaysOnTopKey, 1) != 0;
    // An empty or reversed rectangle, such as left 300 and right 300, is replaced whole rather
    // than repaired.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        rect = kDefaultRect;
    if (m_hooks.desktop)
        rect = ClampRectToDesktop(rect, m_hooks.desktop());
    if (showCommand == kSwShowMinimized)
        showCommand = kSwRestore;
    if (!isVisible())
        showCommand = kSwHide;
    m_buttonBar->setVisible(showButtonBar != kSwHide);
    m_statusBar->setVisible(showStatusBar != kSwHide);
    // The ordinary rectangle is set before maximizing, so that leaving the maximized state returns
    // to it.
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (showCommand == kSwShowMaximized)
        showMaximized();
    else if (showCommand != kSwHide)
        showNormal();
    LayoutPanes();
}

std::string CMainFrame::SuggestedChatLogName() const {
    const QDateTime now = m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
    // The minutes after the dot would pass for an extension, and no ".txt"
    // would be added: the suggested name carries its own.
    return "ChatLog" + now.toString("MM_dd_yy_HH.mm").toStdString() + ".txt";
}

// Switching on just chooses the path; the file is opened by AppendChatLog when a line comes. A
// cancelled choice leaves logging off, and switching off forgets the path, so the next time asks
// again.
void CMainFrame::ToggleChatLog() {
    if (m_chatLogging) {
        m_chatLogging = false;
        m_chatLogPath.clear();
        return;
    }
    const std::optional<std::string> path = pui::uiService().ChooseSaveFile(
        {"Log Chat", SuggestedChatLogName(), "Text Files (*.txt)", "txt"});
    if (!path)
        return;
    m_chatLogging = true;
    m_chatLogPath = *path;
}

// Opens and closes the file for each line, so nothing stays open between lines and a failure
// concerns one line. O_NOFOLLOW makes the open fail when the path ends in a symbolic link, and a
// new file is readable and writable by its owner alone. A failed open is told to the user and
// logging stays on.
void CMainFrame::AppendChatLog(const std::string& text) {
    if (!m_chatLogging || m_chatLogPath.empty())
        return;
    // Never truncated: each line goes to the end of what the file holds.
    const int file =
        ::open(m_chatLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        pui::uiService().Tell(kChatLogFailed + std::string(std::strerror(errno)), "",
                              pui::BoxIcon::None);
        return;
    }
    const QDateTime now = m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
    const std::string line = now.toString("HH:mm:ss MM/dd/yyyy- ").toStdString() + text;
    // A line the disk refuses is lost; the chat itself goes on.
    vsm::platform::writeAll(file, line.data(), line.size());
    ::close(file);
}

// Session 0 means no session: both names are then emptied and the chat pane is told that no
// session is active. The names are kept at full length for the menus and the permissions dialog;
// the shortened forms, joined as "Project:  Session", go to the status bar.
void CMainFrame::SetSessionTitle(int32_t sessionId, const std::string& projectName,
                                 const std::string& sessionName) {
    m_sessionId = sessionId;
    m_projectName = sessionId ? projectName : std::string();
    m_sessionName = sessionId ? sessionName : std::string();
    std::string title = pui::ElidedName(m_projectName);
    if (sessionId != 0)
        title += ":  " + pui::ElidedName(m_sessionName);
    if (m_shuttingDown)
        return;
    m_statusBar->SetSessionTitle(QString::fromStdString(title));
    m_chatPane->SetSessionActive(sessionId != 0);
}

// The commands leave the File menu but still exist as actions of the form, so UpdateCommandUi,
// which uses them unchecked, still finds them.
void CMainFrame::RemoveSessionCommands() {
    QMenu* file = m_ui->menuFile;
    for (int command : {ID_CREATE_ONLINE_SESSION, ID_LOAD_ONLINE_SESSION, ID_EDIT_PERMISSIONS,
                        ID_SESSION_PERMISSIONS, ID_PROJECT_PERMISSIONS})
        if (QAction* action = Action(command))
            file->removeAction(action);
    // Two separators now follow each other after Connect: one goes, and so
    // does the next pair.
    QAction* previous = nullptr;
    // actions() gives a copy, so removing inside the loop does not disturb it. previous stays on
    // the kept separator when its follower goes: of three in a row, the second and third are both
    // dropped.
    for (QAction* action : file->actions()) {
        if (action->isSeparator() && previous && previous->isSeparator())
            file->removeAction(action);
        else
            previous = action;
    }
}

// Brings texts, checks and enabled states up to date before a menu opens. Without services it
// counts as logged off, with no session or project. The actions set here are used unchecked, so
// the form must hold them.
void CMainFrame::UpdateCommandUi() {
    IFrameServices* services = m_hooks.services;
    IVsmGluey* collaboration = services ? services->Collaboration() : nullptr;
    const bool loggedOn = collaboration && collaboration->IsLoggedOn();
    const bool busy = services && (services->IsTransferRunning() || services->IsPaused());
    Action(ID_CONNECT_DISCONNECT)
        ->setText(QString::fromStdString(
            pui::LoadString(loggedOn ? pui::IDS_DISCONNECT : pui::IDS_CONNECT)));
    for (int command : {ID_CREATE_ONLINE_SESSION, ID_LOAD_ONLINE_SESSION, ID_EDIT_PERMISSIONS})
        Action(command)->setEnabled(loggedOn && !busy);
    const int32_t sessionId = services ? services->SessionId() : 0;
    const int32_t projectId = services ? services->ProjectId() : 0;
    QAction* session = Action(ID_SESSION_PERMISSIONS);
    session->setText(sessionId ? pui::MenuText(m_sessionName) + " Permissions..."
                               : QString("No Current Session"));
    session->setEnabled(sessionId != 0 && !busy);
    QAction* project = Action(ID_PROJECT_PERMISSIONS);
    project->setText(projectId ? pui::MenuText(m_projectName) + " Permissions..."
                               : QString("No Current Project"));
    project->setEnabled(projectId != 0 && !busy);
    Action(ID_VIEW_TOOLBAR)->setChecked(m_buttonBar->isVisibleTo(this));
    Action(ID_VIEW_STATUS_BAR)->setChecked(m_statusBar->isVisibleTo(this));
    Action(ID_ALWAYS_ON_TOP)->setChecked(m_alwaysOnTop);
    Action(ID_LOG_CHAT)->setChecked(m_chatLogging);
    Action(ID_SESSION_DETAILS)->setEnabled(!m_buttonBar->WebTarget("THISSTUDIO").empty());
    Action(ID_PROJECTS)->setEnabled(!m_buttonBar->WebTarget("MYVESMAR").empty());
    Action(ID_MESSAGES)->setEnabled(!m_buttonBar->WebTarget("MESSAGES").empty());
    m_chatPane->UpdateCommandUi([this](int command) { return Action(command); });
}

// Takes a command by number, from a menu or from WM_COMMAND. The chat pane is asked first and ends
// the search if it took the command; then come the numbered favorites and recent sessions, then
// the fixed commands. A dialog whose hook is empty is passed over.
void CMainFrame::OnCommand(int command) {
    const FrameDialogs& dialogs = m_hooks.dialogs;
    const auto call = [](const std::function<void()>& dialog) {
        if (dialog)
            dialog();
    };
    // The chat pane takes its own commands first.
    if (m_chatPane && m_chatPane->OnCommand(command))
        return;
    if (command >= kFirstFavoriteId && command <= kLastFavoriteId) {
        OpenFavorite(command);
        return;
    }
    if (command >= kFirstRecentId && command <= kLastRecentId) {
        JoinRecentSession(command);
        return;
    }
    switch (command) {
    case ID_CONNECT_DISCONNECT:
        ConnectDisconnect();
        break;
    case ID_APP_EXIT:
        Close();
        break;
    case ID_HELP_TOPICS:
    case ID_HELP: // F1
        OpenHelp();
        break;
    case ID_APP_ABOUT:
        call(dialogs.about);
        break;
    case ID_VIEW_TOOLBAR:
        m_buttonBar->setVisible(!m_buttonBar->isVisibleTo(this));
        LayoutPanes();
        break;
    case ID_LOG_CHAT:
        ToggleChatLog();
        break;
    case ID_PREFERENCES:
        ShowPreferences();
        break;
    case ID_CACHE_MIRROR_SETTINGS:
        RunModal(dialogs.cacheMirrorSettings);
        break;
    case ID_CREATE_ONLINE_SESSION:
        call(dialogs.createSession);
        break;
    case ID_LOAD_ONLINE_SESSION:
        call(dialogs.loadSession);
        break;
    case ID_EDIT_PERMISSIONS:
        call(dialogs.editPermissions);
        break;
    case ID_SESSION_PERMISSIONS:
    case ID_PROJECT_PERMISSIONS:
        if (dialogs.permissions && m_hooks.services) {
            const bool session = command == ID_SESSION_PERMISSIONS;
            dialogs.permissions(session ? 2 : 1,
                                session ? m_hooks.services->SessionId()
                                        : m_hooks.services->ProjectId(),
                                session ? m_sessionName : m_projectName);
        }
        break;
    case ID_SESSION_DETAILS:
        OpenWebMenuPage("THISSTUDIO");
        break;
    case ID_PROJECTS:
        OpenWebMenuPage("MYVESMAR");
        break;
    case ID_MESSAGES:
        OpenWebMenuPage("MESSAGES");
        break;
    case ID_ADD_FAVORITE:
        AddToFavorites();
        break;
    case ID_REMOVE_FAVORITES:
        call(dialogs.removeFavorites);
        break;
    default:
        // The status bar and always-on-top commands change nothing; the edit
        // commands belong to the chat pane's own fields.
        break;
    }
}

void CMainFrame::OpenHelp() {
    // The help address comes from the first source that has one: the frame's own, the hook's, then
    // the support page of the string table.
    std::string url = m_helpUrl;
    if (url.empty() && m_hooks.helpUrl)
        url = m_hooks.helpUrl();
    if (url.empty())
        url = pui::LoadString(pui::IDS_SUPPORT_PAGE);
    if (m_hooks.openUrl)
        m_hooks.openUrl(url, false);
}

void CMainFrame::OpenWebMenuPage(const char* target) {
    const std::string url = m_buttonBar->WebTarget(target);
    if (!url.empty() && m_hooks.openUrl)
        m_hooks.openUrl(url, false);
}

void CMainFrame::ShowPreferences() {
    RunModal(m_hooks.dialogs.preferencesSheet);
}

// A settings dialog runs as a modal section, which holds off what the
// services would otherwise do meanwhile.
void CMainFrame::RunModal(const std::function<void()>& dialog) {
    IFrameServices* services = m_hooks.services;
    if (services)
        services->BeginModal();
    // EndModal has to follow BeginModal even when the dialog throws, or the services would stay
    // held off; the exception then goes on to the caller.
    try {
        if (dialog)
            dialog();
    } catch (...) {
        if (services)
            services->EndModal();
        throw;
    }
    if (services)
        services->EndModal();
}

// Ends a running logon if there is one, then runs the Connect dialog, and closes the program when
// no logon comes of it. A critical operation refuses the change outright; a busy status bar leaves
// it to the user, and an answer other than Yes keeps the session.
void CMainFrame::ConnectDisconnect() {
    IFrameServices* services = m_hooks.services;
    IVsmGluey* collaboration = services ? services->Collaboration() : nullptr;
    try {
        if (collaboration && collaboration->IsLoggedOn()) {
            if (services->IsCriticalOperation()) {
                pui::uiService().Tell(pui::LoadString(pui::IDS_CRITICAL_OPERATION), "",
                                      pui::BoxIcon::Exclamation);
                return;
            }
            if (m_statusBar->IsBusy() &&
                pui::uiService().Ask(pui::LoadString(pui::IDS_ACTION_IN_PROGRESS), "",
                                     pui::BoxChoice::YesNo,
                                     pui::BoxIcon::Exclamation) != pui::BoxReply::Yes)
                return;
            SaveWindowPlacement();
            hide();
            if (IsCollaboration(services->Mode()))
                collaboration->Logoff(true);
        }
    } catch (CVsmException& failure) {
        // A log-off that fails is told and does not stop the change: the bars are reset and the
        // dialog comes up all the same.
        pui::uiService().Tell(Describe(failure), "", pui::BoxIcon::None);
    }
    m_buttonBar->Reset();
    m_statusBar->Reset();
    m_chatPane->Reset();
    hide();
    const bool connected = m_hooks.showConnectDialog && m_hooks.showConnectDialog();
    // The frame may have been closed while the dialog ran; Close has then done its work and
    // nothing here may show the frame again.
    if (m_shuttingDown)
        return;
    if (connected) {
        // The mode is read after the dialog, as the user may have chosen a delivery there, in
        // which case the frame stays hidden. show comes before the restore, which leaves a hidden
        // frame hidden, and ApplyTopmost last, since it uses the choice the restore has just read.
        if (services && IsCollaboration(services->Mode())) {
            show();
            RestoreWindowPlacement();
            ApplyTopmost();
        }
        return;
    }
    Close();
}

// Qt's own closing is turned down and replaced by Close, which hides the frame and ends the loop
// through the quit hook.
void CMainFrame::closeEvent(QCloseEvent* event) {
    event->ignore();
    Close();
}

// The user's close, the services library's, a termination signal's and the
// host's end alike: the placement is kept, the loop ends, the user logs off.
void CMainFrame::Close() {
    // Close can be asked for again while it runs, for instance by a service event during the
    // log-off; the second call must not save, quit or log off twice.
    if (m_closing)
        return;
    m_closing = true;
    m_shuttingDown = true;
    SaveWindowPlacement();
    hide();
    if (m_hooks.quit)
        m_hooks.quit();
    // Gone before the log-off, which may take a while: a start meanwhile
    // finds no copy to hand its host to and waits for this one to end.
    if (m_window) {
        if (platform::mainWindow() == m_window)
            platform::setMainWindow(0);
        platform::destroyWindow(m_window);
        m_window = 0;
    }
    IFrameServices* services = m_hooks.services;
    try {
        if (services && IsCollaboration(services->Mode())) {
            // Also cancels what runs and tells the host the user is gone.
            if (IVsmGluey* collaboration = services->Collaboration();
                collaboration && collaboration->IsLoggedOn())
                collaboration->ShutDown();
        } else if (IVsmGluey* delivery = services ? services->Delivery() : nullptr;
                   delivery && delivery->IsLoggedOn()) {
            delivery->Logoff(false);
        }
    } catch (...) {
        // Closing goes on whatever the log-off met.
    }
}

void CMainFrame::LogOff() {
    try {
        if (IVsmGluey* gluey = Gluey())
            gluey->Logoff(m_hooks.services && IsCollaboration(m_hooks.services->Mode()));
    } catch (CVsmException& failure) {
        pui::uiService().Tell(Describe(failure), "", pui::BoxIcon::None);
    }
}

void CMainFrame::SetFavorites(std::vector<SessionEntry> favorites) {
    CSessionPrefs* prefs = GetSessionPrefs();
    if (!prefs)
        return;
    prefs->ClearFavorites();
    for (const SessionEntry& entry : favorites)
        prefs->AddFavorite(StoredEntry(entry), false);
    prefs->Save();
}

std::vector<SessionEntry> CMainFrame::Favorites() const {
    return StoredFavorites();
}

void CMainFrame::AddRecentSession(const SessionEntry& entry) {
    if (CSessionPrefs* prefs = GetSessionPrefs())
        prefs->AddRecentSession(StoredEntry(entry), true);
}

void CMainFrame::RemoveRecentSession(int32_t sessionId) {
    // Saved with the next change that saves.
    if (CSessionPrefs* prefs = GetSessionPrefs())
        prefs->RemoveRecentSession(sessionId, false);
}

// The preferences take the kind before the id, the other way round from this method; both are
// plain integers, so the compiler does not catch a swap.
void CMainFrame::RemoveFavorite(int32_t id, int32_t kind) {
    if (CSessionPrefs* prefs = GetSessionPrefs())
        prefs->RemoveFavorite(kind, id, true);
}

// Fills a menu with entries numbered from firstId in list order, the numbers OnCommand receives.
// An empty list gives one disabled line. During a pause the entries show but cannot be chosen.
void CMainFrame::ShowSessionEntries(QMenu* menu, const std::vector<SessionEntry>& entries,
                                    int firstId, const char* emptyText, bool keepFixedItems) {
    // Rebuilt on each opening: the entries go, fixed items stay.
    for (QAction* action : menu->actions()) {
        const int id = pui::controlId(action);
        const bool fixed = keepFixedItems && (id == ID_ADD_FAVORITE || id == ID_REMOVE_FAVORITES ||
                                              (action->isSeparator() && id == 0));
        if (!fixed) {
            // The entries made by addAction below belong to the menu and are deleted, but later:
            // the refill may come from the very entry being handled. An action owned elsewhere is
            // just taken out.
            menu->removeAction(action);
            if (action->parent() == menu)
                action->deleteLater();
        }
    }
    const bool paused = m_hooks.services && m_hooks.services->IsPaused();
    if (entries.empty()) {
        QAction* none = menu->addAction(emptyText);
        pui::setControlId(none, firstId);
        none->setEnabled(false);
        return;
    }
    int id = firstId;
    for (const SessionEntry& entry : entries) {
        QAction* action = menu->addAction(pui::MenuText(entry.name));
        pui::setControlId(action, id);
        const int image = EntryImageIndex(entry);
        if (image >= 0 && image < static_cast<int>(m_entryImages.size()))
            action->setIcon(m_entryImages[static_cast<size_t>(image)]);
        action->setEnabled(!paused);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        ++id;
    }
}

// The commands number the entries as the menu shows them, so a choice is
// looked up in the list kept when the menu was filled: an entry that leaves
// the stored list while the menu is open (another user deleted the session,
// a join failed) must not make a command name its neighbour.
void CMainFrame::FillFavoritesMenu(QMenu* menu) {
    m_shownFavorites = StoredFavorites();
    ShowSessionEntries(menu, m_shownFavorites, kFirstFavoriteId, kNoFavorites,
                       menu == FavoritesMenu());
}

// Shows the project entries alone, kind 1. It shares m_shownFavorites and the number range with
// FillFavoritesMenu, so a choice is looked up in the list of whichever menu was filled last.
void CMainFrame::FillProjectFavoritesMenu(QMenu* menu) {
    m_shownFavorites = StoredFavorites();
    std::erase_if(m_shownFavorites, [](const SessionEntry& entry) { return entry.kind != 1; });
    ShowSessionEntries(menu, m_shownFavorites, kFirstFavoriteId, kNoFavorites,
                       menu == FavoritesMenu());
}

void CMainFrame::FillRecentSessionsMenu(QMenu* menu) {
    m_shownRecent = ShownRecentSessions();
    // Entries start one above kFirstRecentId; that number itself is left to the empty line, which
    // JoinRecentSession turns into index -1 and ignores.
    ShowSessionEntries(menu, m_shownRecent, kFirstRecentId + 1, kNoRecentSessions, false);
    if (m_shownRecent.empty())
        pui::setControlId(menu->actions().back(), kFirstRecentId);
}

void CMainFrame::JoinRecentSession(int command) {
    // Recent session i has the command 32811 + i, counted from 1.
    const int index = command - kFirstRecentId - 1;
    if (index < 0 || index >= static_cast<int>(m_shownRecent.size()))
        return;
    const int32_t sessionId = m_shownRecent[static_cast<size_t>(index)].sessionId;
    if (IVsmGluey* gluey = m_hooks.services ? m_hooks.services->Collaboration() : nullptr)
        gluey->GoToSession(static_cast<uint32_t>(sessionId));
}

void CMainFrame::OpenFavorite(int command) {
    const int index = command - kFirstFavoriteId;
    if (index < 0 || index >= static_cast<int>(m_shownFavorites.size()))
        return;
    // A copy: acting on it may refill the menu.
    const SessionEntry entry = m_shownFavorites[static_cast<size_t>(index)];
    if (entry.kind == 2) {
        if (IVsmGluey* gluey = m_hooks.services ? m_hooks.services->Collaboration() : nullptr)
            gluey->GoToSession(static_cast<uint32_t>(entry.sessionId));
    } else if (m_hooks.dialogs.openProjectFavorite) {
        m_hooks.dialogs.openProjectFavorite(entry.projectId, entry.name);
    }
}

// A session is stored once: it counts as known when a kind 2 entry has its id. A session number
// other than 0 also proves that services exist, so they are used unchecked below.
void CMainFrame::AddToFavorites() {
    const int32_t sessionId = m_hooks.services ? m_hooks.services->SessionId() : 0;
    if (sessionId == 0) {
        pui::uiService().Tell(kJoinFirst, "", pui::BoxIcon::None);
        return;
    }
    CSessionPrefs* prefs = GetSessionPrefs();
    if (!prefs)
        return;
    const std::vector<SessionEntry> favorites = StoredFavorites();
    const bool known = std::any_of(favorites.begin(), favorites.end(), [&](const auto& e) {
        return e.kind == 2 && e.sessionId == sessionId;
    });
    if (!known)
        prefs->AddFavorite(
            StoredEntry({2, m_sessionName, sessionId, m_hooks.services->ProjectId(), true, false}),
            true);
}

// Acts on the pending link file. 0 means that a critical operation or the user's answer held it
// back and the file stays pending; 1 means the record was acted on or reported as corrupt. A
// "navigate" record supplies user, password and session number, while a "logoff" record logs off
// and goes no further.
int CMainFrame::ProcessLinkFile() {
    IFrameServices* services = m_hooks.services;
    if (services && services->IsCriticalOperation()) {
        pui::uiService().Tell(pui::LoadString(pui::IDS_CRITICAL_OPERATION), "",
                              pui::BoxIcon::Warning);
        return 0;
    }
    if (m_statusBar->IsBusy() && pui::uiService().Ask(pui::LoadString(pui::IDS_ACTION_IN_PROGRESS),
                                                      "", pui::BoxChoice::YesNoCancel,
                                                      pui::BoxIcon::Warning) != pui::BoxReply::Yes)
        return 0;
    const auto corrupt = [this] {
        std::string text = pui::LoadString(pui::IDS_MIME_FILE_CORRUPT);
        text.replace(text.find("%s"), 2, m_pendingLinkFile);
        pui::uiService().Tell(text, "", pui::BoxIcon::None);
    };
    CWebLinkRecord record;
    std::string user;
    std::string password;
    int32_t sessionNumber = 0;
    if (!record.Read(m_pendingLinkFile)) {
        corrupt();
    } else if (record.action == "navigate") {
        user = record.user;
        password = record.password;
        sessionNumber = record.sessionNumber;
    } else if (record.action == "logoff") {
        if (IVsmGluey* collaboration = services ? services->Collaboration() : nullptr)
            collaboration->Logoff(true);
        return 1;
    }
    if (record.deleteFile == "yes")
        ::unlink(m_pendingLinkFile.c_str());
    // A record needs a session number or a full pair of user and password: number 42 alone passes,
    // number 0 with a user but no password does not.
    if (sessionNumber == 0 && (user.empty() || password.empty())) {
        corrupt();
        user.clear();
        password.clear();
    }
    m_pendingUser = user;
    m_pendingPassword = password;
    if (IVsmGluey* collaboration = services ? services->Collaboration() : nullptr)
        collaboration->GoToSession(static_cast<uint32_t>(sessionNumber));
    m_pendingLinkFile.clear();
    return 1;
}

// Picks the branch by the event's type at compile time. A new event type without a branch still
// compiles and is then ignored. Texts and callbacks an event carries may be missing and are
// checked before use.
void CMainFrame::OnUiEvent(ui::UiEvent event) {
    const FrameDialogs& dialogs = m_hooks.dialogs;
    const auto call = [](const std::function<void()>& dialog) {
        if (dialog)
            dialog();
    };
    std::visit(
        [&](auto& e) {
            using Event = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Event, ui::PackComplete>) {
                call(dialogs.packComplete);
            } else if constexpr (std::is_same_v<Event, ui::Connect>) {
                ConnectDisconnect();
            } else if constexpr (std::is_same_v<Event, ui::ShowPreferences>) {
                ShowPreferences();
            } else if constexpr (std::is_same_v<Event, ui::AskSessionKey>) {
                if (dialogs.sessionKey)
                    dialogs.sessionKey(e.creatingSession,
                                       e.keyCheckValue ? *e.keyCheckValue : std::string());
            } else if constexpr (std::is_same_v<Event, ui::UserListChanged>) {
                call(dialogs.userListChanged);
            } else if constexpr (std::is_same_v<Event, ui::RenderingDone>) {
                if (e.finish)
                    e.finish();
            } else if constexpr (std::is_same_v<Event, ui::ProcessLinkFile>) {
                ProcessLinkFile();
            } else if constexpr (std::is_same_v<Event, ui::CloseWindow>) {
                Close();
            } else if constexpr (std::is_same_v<Event, ui::LogOff>) {
                LogOff();
            } else if constexpr (std::is_same_v<Event, ui::SetStatusText>) {
                m_statusBar->SetStatusText(
                    e.text ? QString::fromStdString(pui::ShownName(*e.text)) : QString(), e.busy);
            } else if constexpr (std::is_same_v<Event, ui::ShowReconnect>) {
                if (dialogs.reconnect)
                    dialogs.reconnect(e.seconds);
            } else if constexpr (std::is_same_v<Event, ui::ChatLine>) {
                if (e.line)
                    m_chatPane->OnPrivateChatLine(e.userNumber, *e.line);
            } else if constexpr (std::is_same_v<Event, ui::OpenUrl>) {
                if (e.url && m_hooks.openPushedUrl)
                    m_hooks.openPushedUrl(*e.url);
            } else if constexpr (std::is_same_v<Event, ui::CreateStatusWindow>) {
                call(dialogs.createStatusWindow);
            } else if constexpr (std::is_same_v<Event, ui::SetLoginPage>) {
                // 2 and 3 are the numbers the Connect dialog's SelectPage takes for its first and
                // second page; others are dropped.
                if ((e.page == 2 || e.page == 3) && dialogs.loginPage)
                    dialogs.loginPage(e.page);
            } else if constexpr (std::is_same_v<Event, ui::DeliveryLoggedOn>) {
                call(dialogs.deliveryLoggedOn);
            } else if constexpr (std::is_same_v<Event, ui::CloseStatusWindow>) {
                call(dialogs.closeStatusWindow);
            }
        },
        event);
}

platform::MessageResult CMainFrame::HandleMessage(uint32_t message, platform::WParam wParam,
                                                  platform::LParam lParam) {
    switch (message) {
    case platform::WM_CLOSE:
        Close();
        return 0;
    case platform::WM_COMMAND:
        // The command is in the low 16 bits: 0x1E141 gives 0xE141, which is 57665, the exit
        // command.
        OnCommand(static_cast<int>(wParam & 0xFFFF));
        return 0;
    case platform::WM_COPYDATA:
        return lParam && TakeHandOver(*reinterpret_cast<const platform::CopyData*>(lParam)) ? 1 : 0;
    case WM_VC_BRING_TO_FRONT:
        pui::BringToFront(*this);
        return 1;
    case WM_VC_LOGOFF:
        LogOff();
        return 0;
    case WM_VC_CONNECT:
        ConnectDisconnect();
        return 0;
    case WM_VC_SHOW_PREFERENCES:
        ShowPreferences();
        return 1;
    case WM_VC_PROCESS_LINK_FILE:
        return ProcessLinkFile();
    default:
        return 0;
    }
}

// A second start of the program hands over the host that started it, or a
// delivery ticket, which waits until a collaboration ends: the user learns
// why nothing opens.
bool CMainFrame::TakeHandOver(const platform::CopyData& block) {
    if (block.tag != VC_COPYDATA_OPEN_FILE)
        return LinkToHandedOverHost(block);
    const std::vector<uint8_t> bytes = platform::copyDataBytes(block);
    std::string path(bytes.begin(), bytes.end());
    // The path ends at the first zero byte, if there is one: "a.txt", a zero and more bytes give
    // "a.txt". Without a zero the whole block is the path.
    path = path.substr(0, path.find('\0'));
    if (path.empty())
        return false;
    // The second start waits for the answer: the question or box comes
    // after it.
    // Outside collaboration (a delivery, or a question before any logon) the
    // delivery's windows take it.
    const AppMode mode = CStatus::GetStatus()->GetMode();
    if (mode != APP_MODE_COLLABORATION && m_hooks.dialogs.openHandedOverFile) {
        // The queued calls hold copies of the path, because the block is not theirs once this
        // message is answered. Tied to the frame, they are dropped if it is destroyed first.
        QMetaObject::invokeMethod(
            this, [open = m_hooks.dialogs.openHandedOverFile, path] { open(path); },
            Qt::QueuedConnection);
        return true;
    }
    QMetaObject::invokeMethod(
        this,
        [path] {
            pui::uiService().Tell(TicketWhileCollaboratingText(path), "",
                                  pui::BoxIcon::Information);
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace vsm::shell
