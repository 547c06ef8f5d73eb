/*
 * Edits the server's host and port as a preferences page, and wraps that page in a sheet of its
 * own. The constructor fills the fields from the preferences, typing marks the page modified, and
 * nothing is stored until OnOK. Validate must have passed before OnOK runs, because OnOK converts
 * the port without checking it again.
 */
#include "shell/windows/NetworkPrefsDlg.h"

#include "foundation/Preferences.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"
#include "transport/ServerEndpoint.h"
#include "ui_NetworkPrefsDlg.h"

#include <QKeyEvent>

namespace vsm::shell {
namespace {

namespace pui = platform::ui;

constexpr char kRangeMessage[] = "Please enter an integer between 1 and 32768.";
constexpr char kPageTitle[] = "Network Preferences";

} // namespace

CNetworkPrefsDlg::CNetworkPrefsDlg(CPreferences* preferences, QWidget* parent)
    : CPropertyPage(parent), m_preferences(preferences) {
    Ui::NetworkPrefsDlg ui;
    ui.setupUi(this);
    m_group = ui.serverGroup;
    m_host = ui.host;
    m_port = ui.port;
    m_group->setTitle("Vesmar Server");
    std::string host = kDefaultServerHost;
    int32_t port = kDefaultServerPort;
    // Without preferences the page shows the built-in server, and OnOK stores nothing.
    if (m_preferences) {
        host = m_preferences->GetString(kServerSection, kServerHostKey, kDefaultServerHost);
        port = m_preferences->GetLong(kServerSection, kServerPortKey, kDefaultServerPort);
    }
    m_host->setText(QString::fromStdString(host));
    m_port->setText(QString::number(port));
    connect(ui.useDefaults, &QPushButton::clicked, this, &CNetworkPrefsDlg::OnUseDefaults);
    // textEdited comes from the user's typing and not from setText, so filling the fields above
    // leaves the page unmodified, and OnUseDefaults has to call SetModified itself.
    connect(m_host, &QLineEdit::textEdited, this, [this] { SetModified(); });
    connect(m_port, &QLineEdit::textEdited, this, [this] { SetModified(); });
}

QString CNetworkPrefsDlg::Title() const {
    return kPageTitle;
}

QString CNetworkPrefsDlg::HostText() const {
    return m_host->text();
}

QString CNetworkPrefsDlg::PortText() const {
    return m_port->text();
}

bool CNetworkPrefsDlg::Validate() {
    bool number = false;
    // toInt clears the flag for empty text, letters and numbers too large for an int, so all of
    // these get the range message, as do 0 and 32769. Blanks round the number are allowed.
    const int port = m_port->text().trimmed().toInt(&number);
    if (number && port >= kLowestPort && port <= kHighestPort)
        return true;
    pui::uiService().Tell(kRangeMessage, "", pui::BoxIcon::Exclamation);
    m_port->setFocus();
    m_port->selectAll();
    return false;
}

void CNetworkPrefsDlg::OnOK() {
    if (!m_preferences)
        return;
    m_preferences->SetString(kServerSection, kServerHostKey,
                             m_host->text().trimmed().toStdString());
    // Text that is no number would be stored as 0 here, which is why Validate comes first.
    m_preferences->SetLong(kServerSection, kServerPortKey, m_port->text().trimmed().toInt());
    SetModified(false);
}

void CNetworkPrefsDlg::OnUseDefaults() {
    m_port->setText(QString::number(kDefaultServerPort));
    m_host->setText(kDefaultServerHost);
    SetModified();
    m_group->setFocus();
}

// Enter on the page itself does not end the sheet.
void CNetworkPrefsDlg::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (focusWidget() == nullptr || focusWidget() == this || focusWidget() == m_group)) {
        // Accepting the event keeps it from travelling on to the parent, where Enter could press
        // the default button.
        event->accept();
        return;
    }
    CPropertyPage::keyPressEvent(event);
}

CNetworkPrefsSheet::CNetworkPrefsSheet(CPreferences* preferences, QWidget* parent)
    : CPreferencesSheet(parent), m_page(new CNetworkPrefsDlg(preferences)) {
    AddPage(m_page);
    // The height is asked for after the page was added, so that the page can count in it.
    resize(400, sizeHint().height());
}

} // namespace vsm::shell
