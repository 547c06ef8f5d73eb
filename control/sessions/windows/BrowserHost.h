#pragma once

#include <QPoint>

#include <cstdint>
#include <string>

class QMenu;
class QWidget;

// What the session browsers and their dialogs ask of the rest of the control
// application: the control services' folder, session and page requests, the
// main window's favourites and recent-sessions menus, the permissions dialog
// and the pop-up menus. The windowed shell implements it; tests record it.
// User-interface thread only.
namespace vsm::sessions {

class IBrowserHost {
public:
    virtual ~IBrowserHost() = default;

    virtual void RequestFolderView(int32_t folderId) = 0;
    virtual void CreateProjectFolder(const std::string& name, int32_t parentFolder,
                                     int32_t flag) = 0;
    virtual void SetEncryptNewSession(bool encrypt) = 0;
    // May throw when the request cannot be made.
    virtual void CreateSession(const std::string& name, int32_t parentFolder, int32_t sampleRate,
                               int32_t bitDepth) = 0;
    virtual void CancelRequest() = 0;
    virtual void GoToSession(int32_t sessionId) = 0;
    virtual void RequestUrl(int32_t nodeId, int32_t urlType) = 0;
    // The browser went away: the control services forget it.
    virtual void ClearBrowser() = 0;

    // The main window's Favorites and Recent Sessions submenus, refilled.
    virtual QMenu* FillFavoritesMenu() = 0;
    virtual QMenu* FillProjectFavoritesMenu() = 0;
    virtual QMenu* FillRecentSessionsMenu() = 0;
    virtual void JoinRecentSession(int command) = 0;
    // Shows the menu as a pop-up at the point; the chosen command, 0 for none.
    virtual int TrackPopupMenu(QMenu* menu, const QPoint& at) = 0;

    // Opens the permissions dialog (modeless, top-most) for the target: kind
    // 1 project folder, 2 session.
    virtual void OpenPermissions(int32_t id, int32_t kind, const std::string& name) = 0;
};

} // namespace vsm::sessions
