#pragma once

#include "control/IControlShell.h"
#include "control/sessions/windows/BrowserHost.h"
#include "control/sessions/windows/SessionDlg.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <string>

class CVsmControlServices;

// The session browsers in the windowed shell: one at a time, opened from the
// main window's File and Favorites menus or at the services library's
// request, fed with the folder views the control services hand on, and
// reaching the control services, the main window's menus and the
// permissions dialog for them. User-interface thread only.
namespace vsm::shell {

class CMainFrame;

class SessionWindows final : public sessions::IBrowserHost {
public:
    using PermissionsOpener =
        std::function<void(int32_t id, int32_t kind, const std::string& name)>;

    SessionWindows(std::function<CVsmControlServices*()> services, PermissionsOpener permissions);
    ~SessionWindows() override;

    void SetMainFrame(CMainFrame* frame) { m_frame = frame; }
    sessions::CSessionDlg* Browser() const { return m_browser.data(); }

    // The main window's commands.
    void CreateSessionFromMenu();
    void LoadSessionFromMenu();
    void EditPermissionsFromMenu();
    void OpenProjectFavorite(int32_t folderId, const std::string& name);
    void RemoveFavorites();

    // The control services' requests.
    void OpenSessionBrowser(const SessionBrowserRequest& request);
    void OpenCreateSessionDialog(const std::string& nameText, const std::string& caption);
    void OpenEditSessionDialog(const std::string& caption);
    void CloseBrowser();
    // Shows the view in the open browser; the file goes either way.
    void ShowFileSystemView(const std::string& path);
    // The server gave no view: the open browser stops waiting for one.
    void FileSystemViewFailed();

    // IBrowserHost.
    void RequestFolderView(int32_t folderId) override;
    void CreateProjectFolder(const std::string& name, int32_t parentFolder, int32_t flag) override;
    void SetEncryptNewSession(bool encrypt) override;
    void CreateSession(const std::string& name, int32_t parentFolder, int32_t sampleRate,
                       int32_t bitDepth) override;
    void CancelRequest() override;
    void GoToSession(int32_t sessionId) override;
    void RequestUrl(int32_t nodeId, int32_t urlType) override;
    void ClearBrowser() override;
    QMenu* FillFavoritesMenu() override;
    QMenu* FillProjectFavoritesMenu() override;
    QMenu* FillRecentSessionsMenu() override;
    void JoinRecentSession(int command) override;
    int TrackPopupMenu(QMenu* menu, const QPoint& at) override;
    void OpenPermissions(int32_t id, int32_t kind, const std::string& name) override;

private:
    // False when a browser is open already (it is raised instead).
    bool RegisterFromMenu();
    template <typename Dialog> Dialog* Show(Dialog* browser, const std::string& caption);

    std::function<CVsmControlServices*()> m_services;
    PermissionsOpener m_permissions;
    CMainFrame* m_frame = nullptr;
    QPointer<sessions::CSessionDlg> m_browser;
    // The pop-ups' stand-in while the main window is not there.
    QMenu m_spareMenu;
};

} // namespace vsm::shell
