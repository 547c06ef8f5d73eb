/*
 * Shows one project folder's details in a window that can be refilled for another folder. The
 * constructor and later SetNode calls both end in Fill, which copies the node's texts into the
 * form, so the node itself is not needed afterwards.
 */
#include "control/sessions/windows/ProjectInfoDlg.h"

#include "control/sessions/VsmNode.h"
#include "control/sessions/windows/BrowserHost.h"
#include "control/sessions/windows/DetailsText.h"
#include "platform/ui/ShownText.h"
#include "ui_ProjectInfoDlg.h"

namespace vsm::sessions {

CProjectInfoDlg::CProjectInfoDlg(IBrowserHost& host, const CVsmNode* node, QWidget* parent)
    : QDialog(parent, Qt::Window), m_host(host), m_ui(std::make_unique<Ui::ProjectInfoDlg>()) {
    m_ui->setupUi(this);
    // OK only hides the window, so the browser can refill and show the same one again.
    connect(m_ui->ok, &QPushButton::clicked, this, &QDialog::hide);
    // m_nodeId is read at the click, not captured here, so after a refill the request is for the
    // folder now shown.
    connect(m_ui->details, &QPushButton::clicked, this,
            [this] { m_host.RequestUrl(m_nodeId, kUrlType); });
    SetNode(node);
    show();
}

CProjectInfoDlg::~CProjectInfoDlg() = default;

// A null node leaves the earlier texts and id in place.
void CProjectInfoDlg::SetNode(const CVsmNode* node) {
    if (node)
        Fill(node);
}

void CProjectInfoDlg::Fill(const CVsmNode* node) {
    m_nodeId = node->GetId();
    const auto set = [](QLabel* field, const std::string& text) {
        // Names come from the server: "<b>" in one is text, not markup.
        field->setTextFormat(Qt::PlainText);
        field->setText(QString::fromStdString(platform::ui::ShownName(text)));
    };
    set(m_ui->name, node->GetName());
    set(m_ui->owner, node->GetCreatorName());
    set(m_ui->created, FormatNodeDate(node->GetCreationDate()));
    set(m_ui->modified, FormatNodeDate(node->GetLastModDate()));
    set(m_ui->permissions, PermissionText(node->CanRead(), node->CanWrite(), node->CanCreate(),
                                          node->CanDelete(), true));
    // Notes are another user's text: overrides and separators show as marks.
    m_ui->notes->setPlainText(QString::fromStdString(platform::ui::ShownLines(node->GetNotes())));
}

} // namespace vsm::sessions
