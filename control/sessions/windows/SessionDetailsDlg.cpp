/*
 * Shows one session's details in a window that can be refilled for another session. The
 * constructor and the browser both use SetNode, which copies the node's texts into the form and
 * keeps its id for the "Details..." request. The project name is passed in by the caller rather
 * than read from the node.
 */
#include "control/sessions/windows/SessionDetailsDlg.h"

#include "control/sessions/VsmNode.h"
#include "control/sessions/windows/BrowserHost.h"
#include "control/sessions/windows/DetailsText.h"
#include "platform/ui/ShownText.h"
#include "ui_SessionDetailsDlg.h"

namespace vsm::sessions {

CSessionDetailsDlg::CSessionDetailsDlg(IBrowserHost& host, const CVsmNode* node,
                                       const std::string& projectName, QWidget* parent)
    : QDialog(parent, Qt::Window), m_host(host), m_ui(std::make_unique<Ui::SessionDetailsDlg>()) {
    m_ui->setupUi(this);
    // Hiding keeps the window and its contents, so the browser can show it again later.
    connect(m_ui->ok, &QPushButton::clicked, this, &QDialog::hide);
    // Reads m_nodeId at the click, so the request follows the last refill.
    connect(m_ui->details, &QPushButton::clicked, this,
            [this] { m_host.RequestUrl(m_nodeId, kUrlType); });
    SetNode(node, projectName);
    show();
}

CSessionDetailsDlg::~CSessionDetailsDlg() = default;

// A null node changes nothing: the session shown before stays, with its id.
void CSessionDetailsDlg::SetNode(const CVsmNode* node, const std::string& projectName) {
    if (!node)
        return;
    m_nodeId = node->GetId();
    const auto set = [](QLabel* field, const std::string& text) {
        // Names come from the server: "<b>" in one is text, not markup.
        field->setTextFormat(Qt::PlainText);
        field->setText(QString::fromStdString(platform::ui::ShownName(text)));
    };
    set(m_ui->name, node->GetName());
    set(m_ui->project, projectName);
    set(m_ui->application, node->GetApplication());
    set(m_ui->owner, node->GetCreatorName());
    set(m_ui->size, std::to_string(node->GetSize()));
    set(m_ui->sampleRate, DetailsSampleRateText(node->GetSampleRate()));
    set(m_ui->bitDepth, DetailsBitDepthText(node->GetBitDepth()));
    set(m_ui->created, FormatNodeDate(node->GetCreationDate()));
    set(m_ui->modified, FormatNodeDate(node->GetLastModDate()));
    set(m_ui->permissions,
        PermissionText(node->CanRead(), node->CanWrite(), false, node->CanDelete(), false));
    // Each name is made showable before its line break is added, so a break inside a name does not
    // start a line of its own. "Ann" and "Bob" give "Ann\r\nBob\r\n"; no contributors give an
    // empty box.
    std::string contributors;
    for (const std::string& name : node->GetContributors())
        contributors += platform::ui::ShownName(name) + "\r\n";
    m_ui->contributors->setPlainText(QString::fromStdString(contributors));
    // Notes are another user's text: overrides and separators show as marks.
    m_ui->notes->setPlainText(QString::fromStdString(platform::ui::ShownLines(node->GetNotes())));
}

} // namespace vsm::sessions
