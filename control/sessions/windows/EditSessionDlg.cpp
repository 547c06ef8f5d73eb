#include "control/sessions/windows/EditSessionDlg.h"

#include "ui_EditSessionDlg.h"

namespace vsm::sessions {

CEditSessionDlg::CEditSessionDlg(IBrowserHost& host, int32_t folderId, int32_t sessionId)
    : CSessionDlg(host, folderId, sessionId), m_ui(std::make_unique<Ui::EditSessionDlg>()) {
    m_ui->setupUi(this);
    m_ui->favorites->hide();
    m_ui->recent->hide();
    connect(m_ui->open, &QPushButton::clicked, this, [this] {
        m_ui->edit->hide();
        m_ui->open->setText("Edit");
        OpenSelected();
    });
    connect(m_ui->edit, &QPushButton::clicked, this, [this] { EditItem(); });
    connect(m_ui->cancel, &QPushButton::clicked, this, [this] { reject(); });
    InitBrowser();
}

CEditSessionDlg::~CEditSessionDlg() = default;

void CEditSessionDlg::CreateBrowserWindow(QWidget*) {
    show();
    raise();
    activateWindow();
}

bool CEditSessionDlg::MayEdit(const CVsmNode& node) const {
    const std::string user = LogonUserNameForNodes();
    if (node.GetCreatorName() == user)
        return true;
    // The owner of a folder may edit every session in it.
    return node.GetNodeType() == NODE_SESSION && ViewedFolder() && RootCreator() == user;
}

void CEditSessionDlg::OnSessionSelected(CVsmNode* node) {
    m_ui->open->setText("Edit");
    m_ui->edit->hide();
    m_ui->open->setEnabled(MayEdit(*node));
}

void CEditSessionDlg::OnFolderSelected(CVsmNode* node) {
    m_ui->open->setText("Open");
    m_ui->open->setEnabled(true);
    m_ui->edit->show();
    m_ui->edit->setEnabled(node->GetCreatorName() == LogonUserNameForNodes());
}

void CEditSessionDlg::UpdateButtons() {
    const CVsmNode* node = SelectedNode();
    m_ui->open->setEnabled(node && MayEdit(*node));
}

void CEditSessionDlg::OnListDoubleClicked() {
    m_ui->edit->setEnabled(false);
    m_ui->edit->hide();
    m_ui->open->setText("Edit");
    OpenSelected();
}

void CEditSessionDlg::OpenSession(const CSessionPrefsEntry&) {
    // A double click reaches here too, past the Open button's state.
    const CVsmNode* node = SelectedNode();
    if (!node || !MayEdit(*node))
        return;
    EditPermissions();
    CloseBrowser();
}

void CEditSessionDlg::EditItem() {
    if (!EditableFolder())
        return;
    EditPermissions();
    CloseBrowser();
}

CVsmNode* CEditSessionDlg::EditableFolder() const {
    CVsmNode* node = SelectedNode();
    return node && node->GetNodeType() == NODE_PROJECT_FOLDER &&
                   node->GetCreatorName() == LogonUserNameForNodes()
               ? node
               : nullptr;
}

void CEditSessionDlg::EnableControls(bool enable) {
    CSessionDlg::EnableControls(enable);
    m_ui->edit->setEnabled(enable && EditableFolder());
}

void CEditSessionDlg::OnSelectionChanged() {
    CSessionDlg::OnSelectionChanged();
    m_ui->edit->setEnabled(EditableFolder() != nullptr);
}

void CEditSessionDlg::OnCancel() {
    CloseBrowser();
}

} // namespace vsm::sessions
