/*
 * Drives a browser of two levels: project folders at the top, and the sessions inside one of them.
 * ShowFolder drops the old nodes and asks the host for a view; PopulateFromView fills the list
 * from the answer, while ViewFailed leaves just Refresh and the path to try again. The selection
 * decides which buttons work, and OpenSelected enters a folder or hands a session to OpenSession.
 * Rows are matched to nodes by position, and the path combo to m_path by index, so each pair must
 * change together.
 */
#include "control/sessions/windows/SessionDlg.h"

#include "control/sessions/windows/ProjectInfoDlg.h"
#include "control/sessions/windows/ProjectNameDlg.h"
#include "control/sessions/windows/RemoveDlg.h"
#include "control/sessions/windows/SessionDetailsDlg.h"
#include "control/sessions/windows/SessionIcons.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/UiService.h"
#include "platform/ui/UiThreadCheck.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace vsm::sessions {
namespace {

namespace pui = platform::ui;

constexpr char kRetrieving[] = "Retrieving File View";
constexpr char kNameInUse[] =
    "The name you have chosen is already in use.  Please choose a different one.";
constexpr char kViewRefused[] = "The folder view from the server could not be read: ";
// Differs from QDialog's Accepted (1) and Rejected (0), so NewProject takes it as no name given.
constexpr int kProjectNameClosed = 5;

QString Shown(const std::string& text) {
    return QString::fromStdString(platform::ui::ShownName(text));
}

CSessionPrefsEntry EntryOf(const CVsmNode& node) {
    CSessionPrefsEntry entry;
    entry.kind = node.GetNodeType();
    entry.name = node.GetName();
    entry.id = node.GetId();
    // For a session this is the right to write, but for a folder it says whether the folder is
    // public; EnterFolder picks the path icon by it.
    entry.writable = entry.kind == NODE_SESSION ? node.CanWrite() : node.IsPublic();
    return entry;
}

} // namespace

// A session id of 0 means none and is stored as -1, the value PopulateFromView tests for. The
// controls do not exist yet, so the derived constructor calls InitBrowser once its form is set up.
CSessionDlg::CSessionDlg(IBrowserHost& host, int32_t folderId, int32_t sessionId)
    : m_host(host), m_folderId(folderId), m_firstFolderId(folderId),
      m_pendingSessionId(sessionId == 0 ? -1 : sessionId), m_images(BrowserImages()) {
    // Closing must not delete the dialog: CloseBrowser decides when that may happen.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Both windows are also children of this dialog. Deleting a child takes it off its parent's list,
// so Qt does not delete it a second time.
CSessionDlg::~CSessionDlg() {
    delete m_sessionDetails;
    delete m_projectDetails;
}

// Index into m_images. Folders give 0 when public, else 1; sessions give 2 or 3 when writable and
// 4 or 5 when not, the higher one for an empty session. A read-only empty session thus gives 5.
int CSessionDlg::IconIndex(const CVsmNode& node) {
    if (node.GetNodeType() == NODE_PROJECT_FOLDER)
        return node.IsPublic() ? 0 : 1;
    if (node.GetNodeType() == NODE_SESSION) {
        if (node.CanWrite())
            return node.IsEmpty() ? 3 : 2;
        return node.IsEmpty() ? 5 : 4;
    }
    return 0;
}

// The form belongs to the derived dialog, so controls are looked up by id at each call. The list,
// path, Open, Info and Refresh controls are used without a null test and must be in each form; the
// others are tested first and may be missing. The const_cast lets const methods use the lookup.
QListWidget* CSessionDlg::GetListCtrl() const {
    return pui::findControl<QListWidget>(const_cast<CSessionDlg*>(this), IDC_LIST);
}
QComboBox* CSessionDlg::GetPathCombo() const {
    return pui::findControl<QComboBox>(const_cast<CSessionDlg*>(this), IDC_PATH);
}
QPushButton* CSessionDlg::GetOpenButton() const {
    return pui::findControl<QPushButton>(const_cast<CSessionDlg*>(this), IDC_OPEN);
}
QPushButton* CSessionDlg::GetInfoButton() const {
    return pui::findControl<QPushButton>(const_cast<CSessionDlg*>(this), IDC_INFO);
}
QPushButton* CSessionDlg::GetPermissionsButton() const {
    return pui::findControl<QPushButton>(const_cast<CSessionDlg*>(this), IDC_PERMISSIONS);
}
QPushButton* CSessionDlg::GetRecentButton() const {
    return pui::findControl<QPushButton>(const_cast<CSessionDlg*>(this), IDC_RECENT);
}
QPushButton* CSessionDlg::GetFavoritesButton() const {
    return pui::findControl<QPushButton>(const_cast<CSessionDlg*>(this), IDC_FAVORITES);
}
QPushButton* CSessionDlg::GetNewProjectButton() const {
    return pui::findControl<QPushButton>(const_cast<CSessionDlg*>(this), IDC_NEW_PROJECT);
}
QComboBox* CSessionDlg::GetSampleRateCombo() const {
    return pui::findControl<QComboBox>(const_cast<CSessionDlg*>(this), IDC_SAMPLE_RATE);
}
QComboBox* CSessionDlg::GetBitDepthCombo() const {
    return pui::findControl<QComboBox>(const_cast<CSessionDlg*>(this), IDC_BIT_DEPTH);
}
QLineEdit* CSessionDlg::GetSessionNameEdit() const {
    return pui::findControl<QLineEdit>(const_cast<CSessionDlg*>(this), IDC_SESSION_NAME);
}
QPushButton* CSessionDlg::GetRefreshButton() const {
    return pui::findControl<QPushButton>(const_cast<CSessionDlg*>(this), IDC_REFRESH);
}

// Call once, after the form is set up: a second call would connect each signal twice.
void CSessionDlg::InitBrowser() {
    QListWidget* list = GetListCtrl();
    QComboBox* path = GetPathCombo();
    list->setIconSize(QSize(16, 16));
    path->setIconSize(QSize(16, 16));
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnListDoubleClicked(); });
    // QComboBox sends activated only for a choice by the user, so the setCurrentIndex calls in
    // this class do not ask for a view.
    connect(path, &QComboBox::activated, this, [this] { OnPathSelected(); });
    const auto button = [this](QPushButton* control, void (CSessionDlg::*action)()) {
        if (control)
            connect(control, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    };
    button(GetInfoButton(), &CSessionDlg::ShowInfo);
    button(GetRefreshButton(), &CSessionDlg::Refresh);
    button(GetPermissionsButton(), &CSessionDlg::EditPermissions);
    button(GetRecentButton(), &CSessionDlg::ShowRecentMenu);
    button(GetFavoritesButton(), &CSessionDlg::ShowFavoritesMenu);
    if (QPushButton* newProject = GetNewProjectButton())
        connect(newProject, &QPushButton::clicked, this, [this] {
            // The buttons are touched again only when RunModal returns true, that is, when the
            // browser is still open after the name dialog.
            if (RunModal([this] { NewProject(); }))
                UpdateButtons();
        });

    // Combo and m_path start with the same single entry, the top level with id 0. A project
    // folder, when entered, takes index 1 in both.
    path->clear();
    path->addItem(m_images[0], "/", 0);
    m_path = {{"/", 0}};
    path->setCurrentIndex(0);
    ShowFolder(m_firstFolderId);
}

void CSessionDlg::OnListDoubleClicked() {
    OpenSelected();
}

void CSessionDlg::OnPathSelected() {
    GetOpenButton()->setText("Open");
    OnPathChanged();
}

void CSessionDlg::EnableControls(bool enable) {
    // Controls that this form lacks are null and skipped. Enabling is only a first step:
    // UpdateForFolders or UpdateForSessions then turns off what does not suit the selection.
    for (QWidget* control : std::initializer_list<QWidget*>{
             GetListCtrl(), GetPathCombo(), GetOpenButton(), GetRecentButton(),
             GetFavoritesButton(), GetNewProjectButton(), GetSampleRateCombo(), GetBitDepthCombo(),
             GetSessionNameEdit(), GetInfoButton(), GetRefreshButton(), GetPermissionsButton()})
        if (control)
            control->setEnabled(enable);
}

// Does not set m_folderId; callers do that themselves. The rows come later, through
// PopulateFromView.
void CSessionDlg::ShowFolder(int32_t folderId) {
    EnableControls(false);
    // The nodes of the old view go now: no row may reach them while the new
    // view is on its way.
    m_nodes.Clear();
    m_host.RequestFolderView(folderId);
    QListWidget* list = GetListCtrl();
    // Without the block, clearing a selected row would run OnSelectionChanged, which turns some
    // buttons on again.
    list->blockSignals(true);
    list->clear();
    list->addItem(kRetrieving);
    list->blockSignals(false);
    // Lets ViewFailed tell a browser that waits from one that already shows its view.
    m_busy = true;
    setCursor(Qt::BusyCursor);
}

void CSessionDlg::Refresh() {
    ShowFolder(m_folderId);
}

void CSessionDlg::PopulateFromView(const std::string& viewPath) {
    VSM_ASSERT_UI_THREAD();
    EnableControls(false);
    const std::string refused = m_nodes.Load(viewPath);
    // Returns before the pending name and session are used up, so they still apply to the next
    // view that loads.
    if (!refused.empty()) {
        RunModal([&] { pui::uiService().Tell(kViewRefused + refused, "", pui::BoxIcon::Warning); });
        // The browser may have been closed while the box was up; its controls are then left alone.
        if (!m_closed)
            WaitForRefresh();
        return;
    }
    // Positions count from 1, so 0 matches no row. If IndexOf gives 3, the third node's row is
    // selected below.
    int32_t namedPosition = 0;
    int32_t sessionPosition = 0;
    if (!m_pendingName.empty()) {
        namedPosition = m_nodes.IndexOf(m_nodes.FindByName(m_pendingName));
        m_pendingName.clear();
    }
    // Cleared after one use, so a later Refresh does not select the session again.
    if (m_pendingSessionId != -1) {
        sessionPosition = m_nodes.IndexOf(NODE_SESSION, m_pendingSessionId);
        m_pendingSessionId = -1;
    }
    QListWidget* list = GetListCtrl();
    list->blockSignals(true);
    list->clear();
    list->blockSignals(false);
    CVsmNode* root = ViewedFolder();
    // A folder view with no rows still has its root node, from which the path entry is made anew.
    if (m_nodes.GetCount() == 0 && root)
        EnterFolder(EntryOf(*root));
    // Rows are selected with signals blocked, so OnSelectionChanged does not run for them. The
    // nodes are collected here, and SelectNode reports them once all rows exist.
    std::vector<CVsmNode*> selected;
    int32_t position = 0;
    for (CVsmNode* node = m_nodes.GetFirst(); node; node = m_nodes.GetNext()) {
        ++position;
        auto* item = new QListWidgetItem(m_images[static_cast<size_t>(IconIndex(*node))],
                                         Shown(node->GetName()));
        list->blockSignals(true);
        list->addItem(item);
        if (position == namedPosition || position == sessionPosition) {
            item->setSelected(true);
            list->setCurrentItem(item);
            selected.push_back(node);
        }
        list->blockSignals(false);
    }
    for (CVsmNode* node : selected)
        SelectNode(node);
    if (!root)
        GetOpenButton()->setText("Open");
    FinishView();
}

void CSessionDlg::ViewFailed() {
    VSM_ASSERT_UI_THREAD();
    // Only a browser that waits: a late failure leaves a shown view alone.
    if (m_busy)
        WaitForRefresh();
}

// No view to show: nothing is on its way any more, and Refresh (or another
// folder of the path) asks again.
void CSessionDlg::WaitForRefresh() {
    m_busy = false;
    unsetCursor();
    QListWidget* list = GetListCtrl();
    list->blockSignals(true);
    list->clear();
    list->blockSignals(false);
    EnableControls(false);
    if (QPushButton* refresh = GetRefreshButton())
        refresh->setEnabled(true);
    GetPathCombo()->setEnabled(true);
}

void CSessionDlg::FinishView() {
    m_busy = false;
    unsetCursor();
    // Comes before the update calls, which turn off the buttons that do not fit; the other way
    // round, this would enable them all again.
    EnableControls(true);
    if (ViewedFolder())
        UpdateForSessions();
    else
        UpdateForFolders();
    GetListCtrl()->setFocus();
}

// Does the work of OnSelectionChanged for rows selected by PopulateFromView, but leaves the
// general button state to FinishView, which runs right after.
void CSessionDlg::SelectNode(CVsmNode* node) {
    m_lastSelectedType = node->GetNodeType();
    if (m_lastSelectedType == NODE_SESSION) {
        if (m_sessionDetails)
            m_sessionDetails->SetNode(node, ViewedFolder() ? ViewedFolder()->GetName() : "");
        OnSessionSelected(node);
    } else if (m_lastSelectedType == NODE_PROJECT_FOLDER) {
        if (m_projectDetails)
            m_projectDetails->SetNode(node);
        OnFolderSelected(node);
    }
}

// Only the first selected row counts; -1 means none.
int CSessionDlg::SelectedRow() const {
    const QList<QListWidgetItem*> items = GetListCtrl()->selectedItems();
    return items.isEmpty() ? -1 : GetListCtrl()->row(items.front());
}

CVsmNode* CSessionDlg::SelectedNode() const {
    const int row = SelectedRow();
    // Rows count from 0 and nodes from 1: row 2 is GetAt(3).
    return row < 0 ? nullptr : m_nodes.GetAt(row + 1);
}

// Null at the top level, whose id is 0. Callers take null to mean that the list shows project
// folders, and anything else that it shows sessions.
CVsmNode* CSessionDlg::ViewedFolder() const {
    return m_folderId != 0 ? m_nodes.GetRoot() : nullptr;
}

std::string CSessionDlg::RootCreator() const {
    return ViewedFolder() ? ViewedFolder()->GetCreatorName() : std::string();
}

void CSessionDlg::OnSelectionChanged() {
    CVsmNode* node = SelectedNode();
    // The details windows are not touched here, so they keep the last node they showed.
    if (!node) {
        if (ViewedFolder())
            UpdateForSessions();
        else
            UpdateForFolders();
        return;
    }
    m_lastSelectedType = node->GetNodeType();
    if (m_lastSelectedType == NODE_SESSION) {
        if (m_sessionDetails)
            m_sessionDetails->SetNode(node, ViewedFolder() ? ViewedFolder()->GetName() : "");
        // The general button state comes first, so that the derived dialog's OnSessionSelected has
        // the last word, for example on Open.
        UpdateForSessions();
        OnSessionSelected(node);
    } else if (m_lastSelectedType == NODE_PROJECT_FOLDER) {
        if (m_projectDetails)
            m_projectDetails->SetNode(node);
        UpdateForFolders();
        OnFolderSelected(node);
    }
}

void CSessionDlg::UpdateForFolders() {
    const bool selected = SelectedRow() >= 0;
    const std::string user = LogonUserNameForNodes();
    GetOpenButton()->setEnabled(selected);
    for (QPushButton* button : {GetRecentButton(), GetFavoritesButton(), GetNewProjectButton()})
        if (button)
            button->setEnabled(true);
    GetInfoButton()->setText("Project Info...");
    GetInfoButton()->setEnabled(selected);
    GetRefreshButton()->setEnabled(true);
    if (QPushButton* permissions = GetPermissionsButton()) {
        permissions->setText("Project Permissions...");
        CVsmNode* node = SelectedNode();
        // Ownership is decided by comparing the creator's name with the log-on name.
        permissions->setEnabled(selected && node && node->GetCreatorName() == user);
    }
}

void CSessionDlg::UpdateForSessions() {
    const bool selected = SelectedRow() >= 0;
    const std::string user = LogonUserNameForNodes();
    CVsmNode* root = ViewedFolder();
    // Rights to edit a session's permissions follow the owner of the folder it is in, not the
    // creator of the session.
    const bool ownRoot = root && root->GetCreatorName() == user;
    GetOpenButton()->setEnabled(selected);
    for (QPushButton* button : {GetRecentButton(), GetFavoritesButton()})
        if (button)
            button->setEnabled(true);
    if (QPushButton* newProject = GetNewProjectButton())
        newProject->setEnabled(false);
    GetInfoButton()->setText("Session Info...");
    GetInfoButton()->setEnabled(selected);
    GetRefreshButton()->setEnabled(true);
    if (QPushButton* permissions = GetPermissionsButton()) {
        // With no row selected the button stands for the viewed folder itself, as EditPermissions
        // also treats it.
        if (!selected) {
            permissions->setText("Project Permissions...");
            permissions->setEnabled(!root || ownRoot);
        } else {
            permissions->setText("Session Permissions...");
            permissions->setEnabled(ownRoot);
        }
    }
    UpdateButtons();
}

// True only when a session was handed to OpenSession, which may still end without joining, as when
// the user cancels the read-only question. Entering a folder returns false.
bool CSessionDlg::OpenSelected() {
    CVsmNode* node = SelectedNode();
    if (!node)
        return false;
    // A copy, because opening a folder clears m_nodes while the entry is still needed.
    const CSessionPrefsEntry entry = EntryOf(*node);
    if (entry.kind == NODE_SESSION) {
        OpenSession(entry);
        return true;
    }
    if (entry.kind == NODE_PROJECT_FOLDER)
        OpenFolder(entry);
    return false;
}

void CSessionDlg::OpenFolder(const CSessionPrefsEntry& entry) {
    OpenProjectFavorite(entry);
}

// Relies on the view arriving after this returns: EnterFolder sets m_folderId only after the
// request, and PopulateFromView reads it to tell sessions from folders.
void CSessionDlg::OpenProjectFavorite(const CSessionPrefsEntry& entry) {
    ShowFolder(entry.id);
    EnterFolder(entry);
}

void CSessionDlg::EnterFolder(const CSessionPrefsEntry& entry) {
    m_folderId = entry.id;
    m_insideFolder = true;
    OnEnterFolder();
    QComboBox* path = GetPathCombo();
    // The path is never deeper than one folder, so a new one replaces the old. With "/" and "A",
    // entering "B" drops index 1 from both lists and leaves "/" and "B".
    if (m_path.size() > 1) {
        path->removeItem(1);
        m_path.pop_back();
    }
    path->insertItem(1, m_images[entry.writable ? 0 : 1], Shown(entry.name), 1);
    path->setCurrentIndex(1);
    path->update();
    m_path.emplace_back(entry.name, entry.id);
}

void CSessionDlg::OnPathChanged() {
    QComboBox* path = GetPathCombo();
    const int item = path->currentIndex();
    // Index 0 is the top level, and -1, no current item, is treated the same way.
    if (item <= 0) {
        m_folderId = 0;
        m_insideFolder = false;
        // The folder's entry leaves m_path and the combo together, so their indexes still agree.
        if (m_path.size() > 1) {
            m_path.resize(1);
            path->removeItem(1);
        }
        ShowFolder(0);
        return;
    }
    // The combo shows names with control characters replaced; the path keeps
    // them as the server sent them, in the same order.
    if (static_cast<size_t>(item) < m_path.size()) {
        m_folderId = m_path[static_cast<size_t>(item)].second;
        m_insideFolder = true;
        ShowFolder(m_folderId);
        return;
    }
    ShowFolder(0);
}

void CSessionDlg::ShowInfo() {
    CVsmNode* node = SelectedNode();
    if (!node)
        return;
    if (node->GetNodeType() == NODE_PROJECT_FOLDER) {
        // The window is made at first use, when it shows itself. Later calls refill it and must
        // show it again, since its OK button only hides it.
        if (m_projectDetails) {
            m_projectDetails->SetNode(node);
            m_projectDetails->show();
            m_projectDetails->raise();
        } else {
            m_projectDetails = new CProjectInfoDlg(m_host, node, this);
        }
    } else if (node->GetNodeType() == NODE_SESSION) {
        const std::string project = ViewedFolder() ? ViewedFolder()->GetName() : "";
        if (m_sessionDetails) {
            m_sessionDetails->SetNode(node, project);
            m_sessionDetails->show();
            m_sessionDetails->raise();
        } else {
            m_sessionDetails = new CSessionDetailsDlg(m_host, node, project, this);
        }
    }
}

void CSessionDlg::EditPermissions() {
    CVsmNode* node = SelectedNode();
    // Without a selected row the request is for the viewed folder, named by the last path entry,
    // or for "/" with id 0 at the top level.
    if (SelectedRow() < 0) {
        m_host.OpenPermissions(m_folderId, NODE_PROJECT_FOLDER,
                               m_path.size() > 1 ? m_path.back().first : "/");
        return;
    }
    if (!node)
        return;
    if (m_lastSelectedType == NODE_PROJECT_FOLDER || m_lastSelectedType == NODE_SESSION)
        m_host.OpenPermissions(node->GetId(), m_lastSelectedType, node->GetName());
}

QPoint CSessionDlg::BelowRight(QWidget* button) const {
    // With no button the result is the point (0, 0).
    return button ? button->mapToGlobal(button->rect().bottomRight()) : QPoint();
}

void CSessionDlg::AddSelectedToFavorites(const char* noSelectionText) {
    CVsmNode* node = SelectedNode();
    if (SelectedRow() < 0) {
        RunModal([&] { pui::uiService().Tell(noSelectionText, "", pui::BoxIcon::None); });
        return;
    }
    if (!node)
        return;
    if (CSessionPrefs* prefs = GetSessionPrefs())
        prefs->AddFavorite(*node, true);
}

// CRemoveDlg lives on the stack with the browser as its parent, so the browser must not be deleted
// before exec returns.
void CSessionDlg::RunRemoveFavorites() {
    RunModal([this] {
        CRemoveDlg remove(this);
        remove.exec();
    });
}

// Returns copies in list order, so later changes to the preferences do not affect the result.
// Without preferences it is empty.
std::vector<CSessionPrefsEntry> CSessionDlg::ShownFavorites(bool projectsOnly) {
    std::vector<CSessionPrefsEntry> shown;
    if (CSessionPrefs* prefs = GetSessionPrefs())
        for (int i = 1; i <= prefs->GetFavoriteCount(); ++i)
            if (!projectsOnly || prefs->GetFavorite(i)->kind == NODE_PROJECT_FOLDER)
                shown.push_back(*prefs->GetFavorite(i));
    return shown;
}

// Commands count from kFavoriteCommandBase + 1: base + 2 names shown[1]. A command outside the
// list gives null. The result points into shown and is valid only as long as that vector.
const CSessionPrefsEntry* CSessionDlg::ChosenFavorite(const std::vector<CSessionPrefsEntry>& shown,
                                                      int command) {
    const int index = command - kFavoriteCommandBase;
    if (index < 1 || static_cast<size_t>(index) > shown.size())
        return nullptr;
    return &shown[static_cast<size_t>(index - 1)];
}

void CSessionDlg::ShowFavoritesMenu() {
    QMenu* menu = m_host.FillFavoritesMenu();
    // The commands number the favourites as the menu shows them; one that
    // leaves the list while the menu is open (a join of a session another
    // user deleted failed) must not make a command name its neighbour.
    const std::vector<CSessionPrefsEntry> shown = ShownFavorites(false);
    int command = 0;
    if (!RunModal([&] { command = m_host.TrackPopupMenu(menu, BelowRight(GetFavoritesButton())); }))
        return;
    if (command == 0)
        return;
    // The two fixed commands are handled before the rest are read as favourite numbers.
    if (command == ID_ADD_TO_FAVORITES) {
        AddSelectedToFavorites("Please select an online session or a project to add.");
        return;
    }
    if (command == ID_REMOVE_FROM_FAVORITES) {
        RunRemoveFavorites();
        return;
    }
    const CSessionPrefsEntry* favorite = ChosenFavorite(shown, command);
    if (!favorite)
        return;
    // A session ends the browser, while a project only moves it to that folder.
    if (favorite->kind == NODE_SESSION) {
        m_host.GoToSession(favorite->id);
        CloseBrowser();
    } else if (favorite->kind == NODE_PROJECT_FOLDER) {
        const CSessionPrefsEntry entry = *favorite;
        OpenProjectFavorite(entry);
    }
}

void CSessionDlg::ShowRecentMenu() {
    QMenu* menu = m_host.FillRecentSessionsMenu();
    int command = 0;
    if (!RunModal([&] { command = m_host.TrackPopupMenu(menu, BelowRight(GetRecentButton())); }))
        return;
    if (command == 0)
        return;
    // The command goes back unchanged to the host, which also filled the menu.
    m_host.JoinRecentSession(command);
    CloseBrowser();
}

void CSessionDlg::NewProject() {
    CProjectNameDlg nameDlg(this);
    // Set only while the name dialog runs, so that Dismiss and closeEvent can end it; cleared at
    // once after, because it points to a local object.
    m_projectNameDlg = &nameDlg;
    int result = 0;
    const bool open = RunModal([&] { result = nameDlg.exec(); });
    m_projectNameDlg = nullptr;
    if (!open || result != QDialog::Accepted) {
        m_pendingName.clear();
        return;
    }
    // Kept after the request, so that the next view to load selects the new folder. A name already
    // in the current view is refused here, before the host is asked.
    m_pendingName = nameDlg.GetProjectName();
    if (m_nodes.FindByName(m_pendingName)) {
        m_pendingName.clear();
        RunModal([] { pui::uiService().Tell(kNameInUse, "", pui::BoxIcon::None); });
        return;
    }
    m_host.CreateProjectFolder(m_pendingName, 0, 0);
}

// The value is stored even when the form has no such combo. One that has no text is shown as
// "None" but kept as given.
void CSessionDlg::SetRequiredBitDepth(int32_t bitDepth) {
    m_requiredBitDepth = bitDepth;
    if (QComboBox* combo = GetBitDepthCombo()) {
        const std::string text = BitDepthText(bitDepth);
        combo->setCurrentText(QString::fromStdString(text.empty() ? "None" : text));
    }
}

void CSessionDlg::SetRequiredSampleRate(int32_t sampleRate) {
    m_requiredSampleRate = sampleRate;
    if (QComboBox* combo = GetSampleRateCombo()) {
        const std::string text = SampleRateText(sampleRate);
        combo->setCurrentText(QString::fromStdString(text.empty() ? "None" : text));
    }
}

void CSessionDlg::CloseBrowser() {
    if (m_closed)
        return;
    // Set first, so that a repeated call returns early and the host is told just once.
    m_closed = true;
    hide();
    m_host.ClearBrowser();
    // While a modal call is running, its code still uses this object, so the deletion is not
    // started here.
    if (m_modalDepth == 0)
        deleteLater();
}

// The name dialog is ended first, so that its exec returns to NewProject. Unlike reject, this
// closes the browser without calling OnCancel.
void CSessionDlg::Dismiss() {
    if (m_projectNameDlg)
        m_projectNameDlg->done(kProjectNameClosed);
    CloseBrowser();
}

// Does not call QDialog::reject: the derived OnCancel decides how the browser ends.
void CSessionDlg::reject() {
    if (m_closed)
        return;
    OnCancel();
}

void CSessionDlg::closeEvent(QCloseEvent* event) {
    // Ignored, so that Qt does not close the window itself; reject leads to OnCancel instead.
    event->ignore();
    if (m_projectNameDlg)
        m_projectNameDlg->done(kProjectNameClosed);
    reject();
}

} // namespace vsm::sessions
