/*
 * Opens the session browser dialogs and carries calls between the open one and the control
 * services. Menu commands that open a browser pass RegisterFromMenu first, while requests from the
 * services go straight to Show. Show records the dialog in m_browser, where later view, failure
 * and close calls find it. The dialogs get this object as their host, so their own requests come
 * back through the IBrowserHost overrides, which look the services up afresh and drop the request
 * when there are none.
 */
#include "shell/windows/SessionWindows.h"

#include "control/VsmControlServices.h"
#include "control/sessions/windows/CreateSessionDlg.h"
#include "control/sessions/windows/EditSessionDlg.h"
#include "control/sessions/windows/OpenSessionDlg.h"
#include "control/sessions/windows/RemoveDlg.h"
#include "platform/ui/ControlIds.h"
#include "shell/windows/MainFrame.h"

#include <QSignalBlocker>

#include <filesystem>
#include <memory>
#include <vector>

namespace vsm::shell {

using sessions::CCreateSessionDlg;
using sessions::CEditSessionDlg;
using sessions::COpenSessionDlg;

SessionWindows::SessionWindows(std::function<CVsmControlServices*()> services,
                               PermissionsOpener permissions)
    : m_services(std::move(services)), m_permissions(std::move(permissions)) {}

SessionWindows::~SessionWindows() {
    // The dialog holds a reference to this object as its host, so it must not outlive it. The
    // QPointer is null once the dialog was destroyed elsewhere, and deleting null does nothing.
    delete m_browser.data();
}

// Returns the dialog under its concrete type, so that callers can go on to set what CSessionDlg
// does not offer. An empty caption leaves the dialog's own title.
template <typename Dialog>
Dialog* SessionWindows::Show(Dialog* browser, const std::string& caption) {
    // Recorded before the window is created, so Browser() already gives the new dialog during
    // creation.
    m_browser = browser;
    browser->CreateBrowserWindow(nullptr);
    if (!caption.empty())
        browser->setWindowTitle(QString::fromStdString(caption));
    return browser;
}

// Gate for the menu commands: true means the caller may build a dialog. Without control services
// there is nobody to register with, and the browser opens all the same.
bool SessionWindows::RegisterFromMenu() {
    CVsmControlServices* services = m_services();
    const bool open = m_browser && !m_browser->IsClosed();
    // The open browser is tested first, so the services are not asked to register a second one
    // over it. When it is the services that refuse, there is no window to raise and the command
    // ends silently.
    if (open || (services && !services->RegisterBrowser())) {
        if (open) {
            m_browser->raise();
            m_browser->activateWindow();
        }
        return false;
    }
    return true;
}

void SessionWindows::CreateSessionFromMenu() {
    if (RegisterFromMenu())
        Show(new CCreateSessionDlg(*this, 0, 0), "");
}

void SessionWindows::LoadSessionFromMenu() {
    if (RegisterFromMenu())
        Show(new COpenSessionDlg(*this, 0, 0), "");
}

void SessionWindows::EditPermissionsFromMenu() {
    if (RegisterFromMenu())
        Show(new CEditSessionDlg(*this, 0, 0), "");
}

void SessionWindows::OpenProjectFavorite(int32_t folderId, const std::string& name) {
    if (!RegisterFromMenu())
        return;
    // The dialog must exist before the favorite can be opened in it, so this works on the pointer
    // Show returns.
    COpenSessionDlg* browser = Show(new COpenSessionDlg(*this, 0, 0), "");
    browser->OpenProjectFavorite({1, name, folderId, 0, true, false, false});
}

// A modal dialog of its own: it neither registers with the services nor becomes m_browser, so it
// also runs beside an open browser.
void SessionWindows::RemoveFavorites() {
    sessions::CRemoveDlg remove(nullptr);
    remove.exec();
}

// Does not pass RegisterFromMenu, as the request comes from the services' side. An absent item
// goes to the dialog as 0.
void SessionWindows::OpenSessionBrowser(const SessionBrowserRequest& request) {
    COpenSessionDlg* browser = Show(
        new COpenSessionDlg(*this, request.folderId, request.itemId.value_or(0)), request.caption);
    // The format is required only when both values are present; a sample rate without a bit depth,
    // or the reverse, is ignored.
    if (request.sampleRate && request.bitDepth) {
        browser->SetRequiredBitDepth(*request.bitDepth);
        browser->SetRequiredSampleRate(*request.sampleRate);
    }
}

void SessionWindows::OpenCreateSessionDialog(const std::string& nameText,
                                             const std::string& caption) {
    CCreateSessionDlg* browser = Show(new CCreateSessionDlg(*this, 0, 0), caption);
    browser->SetSessionName(nameText);
    browser->FixFormat();
}

void SessionWindows::OpenEditSessionDialog(const std::string& caption) {
    Show(new CEditSessionDlg(*this, 0, 0), caption);
}

void SessionWindows::CloseBrowser() {
    if (m_browser)
        m_browser->Dismiss();
}

// The file is deleted before this returns, so the browser has to read what it needs within
// PopulateFromView, and the caller must not use the path afterwards.
void SessionWindows::ShowFileSystemView(const std::string& path) {
    if (m_browser && !m_browser->IsClosed())
        m_browser->PopulateFromView(path);
    std::error_code ignored;
    // The error_code overload reports a failed deletion instead of throwing; a file that stays
    // behind does not disturb the browser.
    std::filesystem::remove(path, ignored);
}

void SessionWindows::FileSystemViewFailed() {
    if (m_browser && !m_browser->IsClosed())
        m_browser->ViewFailed();
}

void SessionWindows::RequestFolderView(int32_t folderId) {
    if (CVsmControlServices* services = m_services())
        services->RequestFolderView(folderId);
}

void SessionWindows::CreateProjectFolder(const std::string& name, int32_t parentFolder,
                                         int32_t flag) {
    if (CVsmControlServices* services = m_services())
        services->CreateProjectFolder(name, parentFolder, flag);
}

void SessionWindows::SetEncryptNewSession(bool encrypt) {
    if (CVsmControlServices* services = m_services())
        services->SetEncryptNewSession(encrypt);
}

void SessionWindows::CreateSession(const std::string& name, int32_t parentFolder,
                                   int32_t sampleRate, int32_t bitDepth) {
    if (CVsmControlServices* services = m_services())
        services->CreateSession(name, parentFolder, sampleRate, bitDepth);
}

void SessionWindows::CancelRequest() {
    if (CVsmControlServices* services = m_services())
        services->CancelRequest();
}

// The services take unsigned numbers, so a negative id would wrap: -1 arrives as 4294967295.
void SessionWindows::GoToSession(int32_t sessionId) {
    if (CVsmControlServices* services = m_services())
        services->GoToSession(static_cast<uint32_t>(sessionId));
}

void SessionWindows::RequestUrl(int32_t nodeId, int32_t urlType) {
    if (CVsmControlServices* services = m_services())
        services->RequestUrl(static_cast<uint32_t>(nodeId), urlType);
}

void SessionWindows::ClearBrowser() {
    if (CVsmControlServices* services = m_services())
        services->ClearBrowser();
}

// The caller gets a menu even without a main window: the spare one, which is not filled here. The
// menu stays owned by the frame or by this object, so the caller must not delete it.
QMenu* SessionWindows::FillFavoritesMenu() {
    QMenu* menu = m_frame ? m_frame->FavoritesMenu() : &m_spareMenu;
    if (m_frame)
        m_frame->FillFavoritesMenu(menu);
    return menu;
}

// Fills the same menu object as FillFavoritesMenu, so a pointer kept from that call shows this
// content too.
QMenu* SessionWindows::FillProjectFavoritesMenu() {
    QMenu* menu = m_frame ? m_frame->FavoritesMenu() : &m_spareMenu;
    if (m_frame)
        m_frame->FillProjectFavoritesMenu(menu);
    return menu;
}

QMenu* SessionWindows::FillRecentSessionsMenu() {
    QMenu* menu = m_frame ? m_frame->RecentSessionsMenu() : &m_spareMenu;
    if (m_frame)
        m_frame->FillRecentSessionsMenu(menu);
    return menu;
}

void SessionWindows::JoinRecentSession(int command) {
    if (m_frame)
        m_frame->JoinRecentSession(command);
}

int SessionWindows::TrackPopupMenu(QMenu* menu, const QPoint& at) {
    // The main window's own handlers stay silent: the browser acts on the
    // command it gets back. The menu's too: showing it would otherwise
    // refill it as the main window's, deleting the actions blocked here and
    // dropping the filling the browser asked for.
    std::vector<std::unique_ptr<QSignalBlocker>> silenced;
    silenced.push_back(std::make_unique<QSignalBlocker>(menu));
    // The blockers live until this method returns, after exec has ended and the chosen action's
    // number has been read; their destructors then let the signals through again.
    for (QAction* action : menu->actions())
        silenced.push_back(std::make_unique<QSignalBlocker>(action));
    QAction* chosen = menu->exec(at);
    // exec gives null when the menu is dismissed without a choice, which the browser sees as
    // command 0.
    return chosen ? platform::ui::controlId(chosen) : 0;
}

void SessionWindows::OpenPermissions(int32_t id, int32_t kind, const std::string& name) {
    if (m_permissions)
        m_permissions(id, kind, name);
}

} // namespace vsm::shell
