#pragma once

#include "control/sessions/SessionPrefs.h"
#include "control/sessions/VsmNodeList.h"
#include "control/sessions/windows/BrowserHost.h"
#include "control/sessions/windows/ProjectInfoDlg.h"
#include "control/sessions/windows/SessionDetailsDlg.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vsm::sessions {

class CProjectNameDlg;

// Control numbers of the browsers.
enum BrowserControl : int {
    IDC_INFO = 4,
    IDC_REFRESH = 7,
    IDC_EDIT_ITEM = 8,
    IDC_PERMISSIONS = 1068,
    IDC_RECENT = 1071,
    IDC_FAVORITES = 1074,
    IDC_NEW_PROJECT = 1090,
    IDC_PATH = 1093,
    IDC_LIST = 1114,
    IDC_SESSION_NAME = 1115,
    IDC_OPEN = 1116,
    IDC_SAMPLE_RATE = 1154,
    IDC_BIT_DEPTH = 1155,
};

// Commands of the favourites pop-up besides the favourites themselves
// (32851 on) and the first recent session's command less one.
constexpr int ID_ADD_TO_FAVORITES = 32900;
constexpr int ID_REMOVE_FROM_FAVORITES = 32901;
constexpr int kFavoriteCommandBase = 32850;

// The common part of the three session browsers: one folder of the server's
// two-level file system at a time (the root's project folders, or one
// folder's sessions), asked of the control services and filled from the view
// they hand on. From the list the user enters folders, opens sessions (what
// that means is the subclass's), shows details, opens permissions, keeps
// favourites, jumps to recent sessions and creates project folders. Modeless
// and top-most; it deletes itself when it closes. User-interface thread only.
class CSessionDlg : public QDialog {
    Q_OBJECT
public:
    // folderId: the folder shown first; sessionId: a session to select when
    // its view arrives, 0 for none.
    CSessionDlg(IBrowserHost& host, int32_t folderId, int32_t sessionId);
    ~CSessionDlg() override;

    // A folder view arrived (its file is read here and may then go).
    void PopulateFromView(const std::string& path);
    // No view comes for the folder asked for (its box has been shown).
    void ViewFailed();
    void SetRequiredBitDepth(int32_t bitDepth);
    void SetRequiredSampleRate(int32_t sampleRate);
    void OpenProjectFavorite(const CSessionPrefsEntry& entry);
    // Closes the window without cancelling anything: the control services
    // closed the session windows.
    void Dismiss();

    bool IsBusy() const { return m_busy; }
    // Closed and waiting to be deleted: it takes no further view.
    bool IsClosed() const { return m_closed; }
    int32_t CurrentFolderId() const { return m_folderId; }
    bool IsInsideFolder() const { return m_insideFolder; }
    const CVsmNodeList& Nodes() const { return m_nodes; }
    CSessionDetailsDlg* SessionDetails() const { return m_sessionDetails; }
    CProjectInfoDlg* ProjectDetails() const { return m_projectDetails; }

    // The images of the list and the path: 0 root and public folders, 1 other
    // folders, 2/3 writable sessions with content / empty, 4/5 read-only.
    static int IconIndex(const CVsmNode& node);

protected:
    // Called from each subclass once its controls exist: requests the first
    // folder and connects the common controls.
    void InitBrowser();

    QListWidget* GetListCtrl() const;
    QComboBox* GetPathCombo() const;
    QPushButton* GetOpenButton() const;
    QPushButton* GetInfoButton() const;
    QPushButton* GetPermissionsButton() const;
    QPushButton* GetRecentButton() const;
    QPushButton* GetFavoritesButton() const;
    QPushButton* GetNewProjectButton() const;
    QComboBox* GetSampleRateCombo() const;
    QComboBox* GetBitDepthCombo() const;
    QLineEdit* GetSessionNameEdit() const;
    QPushButton* GetRefreshButton() const;

    virtual void OnEnterFolder() {}
    virtual void OpenSession(const CSessionPrefsEntry&) {}
    virtual void OpenFolder(const CSessionPrefsEntry& entry);
    virtual void OnSessionSelected(CVsmNode*) {}
    virtual void OnFolderSelected(CVsmNode*) {}
    virtual void ShowFavoritesMenu();
    virtual void UpdateButtons() {}
    virtual void OnSelectionChanged();
    // The list's double click and the path's change, after the subclass set
    // its Open button's text.
    virtual void OnListDoubleClicked();
    virtual void OnPathSelected();
    // Cancel and close: the subclass decides what else ends.
    virtual void OnCancel() = 0;

    bool OpenSelected();
    void ShowFolder(int32_t folderId);
    void Refresh();
    void EnterFolder(const CSessionPrefsEntry& entry);
    void OnPathChanged();
    void ShowInfo();
    void EditPermissions();
    void ShowRecentMenu();
    void NewProject();
    void UpdateForFolders();
    void UpdateForSessions();
    // Every browser control but Cancel; a subclass adds its own.
    virtual void EnableControls(bool enable);
    // The selected row's node; null when no row or no node.
    CVsmNode* SelectedNode() const;
    int SelectedRow() const;
    // Forgets the browser, closes the window and deletes it later (once no
    // wait of RunModal is running).
    void CloseBrowser();
    // Runs a wait that runs events (a box, a dialog, a pop-up menu): a close
    // that arrives meanwhile deletes the browser only after it. False when
    // the browser was closed meanwhile: the caller then acts on nothing.
    template <typename Wait> bool RunModal(Wait&& wait) {
        ++m_modalDepth;
        wait();
        --m_modalDepth;
        if (!m_closed)
            return true;
        if (m_modalDepth == 0)
            deleteLater();
        return false;
    }
    // Handles the favourites pop-up's command common to the Load and Edit
    // browsers' version.
    void AddSelectedToFavorites(const char* noSelectionText);
    void RunRemoveFavorites();
    // The favourites (or the project favourites only) as a pop-up filled now
    // shows them, and the one a command of it names; null for none.
    static std::vector<CSessionPrefsEntry> ShownFavorites(bool projectsOnly);
    static const CSessionPrefsEntry* ChosenFavorite(const std::vector<CSessionPrefsEntry>& shown,
                                                    int command);
    QPoint BelowRight(QWidget* button) const;
    IBrowserHost& Host() const { return m_host; }
    int32_t LastSelectedType() const { return m_lastSelectedType; }
    // The project folder the view shows, null at the root: the server writes
    // the root it shows as a folder element too, and that is no project
    // folder.
    CVsmNode* ViewedFolder() const;
    // The viewed folder's creator; empty without one.
    std::string RootCreator() const;

    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SelectNode(CVsmNode* node);
    void FinishView();
    void WaitForRefresh();

    IBrowserHost& m_host;
    QPointer<CSessionDetailsDlg> m_sessionDetails;
    QPointer<CProjectInfoDlg> m_projectDetails;
    CProjectNameDlg* m_projectNameDlg = nullptr;
    CVsmNodeList m_nodes;
    int32_t m_folderId = 0;
    bool m_insideFolder = false;
    std::vector<std::pair<std::string, int32_t>> m_path;
    int32_t m_lastSelectedType = NODE_NONE;
    bool m_busy = false;
    std::string m_pendingName;
    int32_t m_firstFolderId = 0;
    int32_t m_pendingSessionId = -1;
    int32_t m_requiredBitDepth = 0;
    int32_t m_requiredSampleRate = 0;
    std::vector<QIcon> m_images;
    bool m_closed = false;
    int m_modalDepth = 0;
};

} // namespace vsm::sessions
