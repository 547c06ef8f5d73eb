/*
 * Lets the user browse to a session and join it. The constructor loads the form, and InitBrowser
 * then wires the shared controls and asks for the first view. The Open button and a double-click
 * both go through the base class's OpenSelected, which passes a session to OpenSession here and
 * enters a project folder itself.
 */
#include "control/sessions/windows/OpenSessionDlg.h"

#include "control/sessions/windows/SessionIcons.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/UiService.h"
#include "ui_OpenSessionDlg.h"

namespace vsm::sessions {

namespace pui = platform::ui;

COpenSessionDlg::COpenSessionDlg(IBrowserHost& host, int32_t folderId, int32_t sessionId)
    : CSessionDlg(host, folderId, sessionId), m_ui(std::make_unique<Ui::OpenSessionDlg>()) {
    m_ui->setupUi(this);
    m_ui->favorites->setIcon(FavoritesIcon());
    m_ui->recent->setIcon(RecentIcon());
    connect(m_ui->open, &QPushButton::clicked, this, [this] { OpenSelected(); });
    connect(m_ui->cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Needs setupUi to have run, because InitBrowser looks the list and path up in the form and
    // uses them at once.
    InitBrowser();
}

COpenSessionDlg::~COpenSessionDlg() = default;

void COpenSessionDlg::CreateBrowserWindow(QWidget*) {
    show();
    raise();
    activateWindow();
}

void COpenSessionDlg::OnSessionSelected(CVsmNode*) {
    m_ui->open->setEnabled(true);
}

void COpenSessionDlg::OnFolderSelected(CVsmNode*) {
    m_ui->open->setEnabled(true);
}

void COpenSessionDlg::OnListDoubleClicked() {
    // The base class puts "Open" back when a path entry is picked or the top level is shown.
    m_ui->open->setText("Load");
    OpenSelected();
}

void COpenSessionDlg::OpenSession(const CSessionPrefsEntry& entry) {
    if (!entry.writable) {
        const std::string text = "The session, \"" + platform::ui::ShownName(entry.name) +
                                 "\" is read-only.  You will not be able to post changes.  Do "
                                 "you wish to continue?";
        // Starts as Cancel, so a box that ends without an answer counts as a refusal and nothing
        // is joined.
        pui::BoxReply reply = pui::BoxReply::Cancel;
        if (!RunModal([&] {
                reply =
                    pui::uiService().Ask(text, "", pui::BoxChoice::OkCancel, pui::BoxIcon::None);
            }) ||
            reply != pui::BoxReply::Ok)
            return;
    }
    Host().GoToSession(entry.id);
    CloseBrowser();
}

// The base class's reject leads here, so the Cancel button and closing the window both withdraw
// the request before the browser goes.
void COpenSessionDlg::OnCancel() {
    hide();
    Host().CancelRequest();
    CloseBrowser();
}

} // namespace vsm::sessions
