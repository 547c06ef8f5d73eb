#include "shell/windows/ConnectDialog.h"

#include "ui_ConnectDialog.h"

namespace vsm::shell {

CVCLoginDialog::CVCLoginDialog(Logon logon, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ConnectDialog>()), m_logon(std::move(logon)) {
    m_ui->setupUi(this);
    connect(m_ui->connectButton, &QPushButton::clicked, this, &CVCLoginDialog::Connect);
    connect(m_ui->quitButton, &QPushButton::clicked, this, &QDialog::reject);
}

CVCLoginDialog::~CVCLoginDialog() {
    // The typed password goes with the dialog.
    m_ui->password->clear();
}

void CVCLoginDialog::SetUser(const std::string& user, const std::string& password) {
    m_ui->userName->setText(QString::fromStdString(user));
    m_ui->password->setText(QString::fromStdString(password));
}

std::string CVCLoginDialog::User() const {
    return m_ui->userName->text().trimmed().toStdString();
}

std::string CVCLoginDialog::Password() const {
    return m_ui->password->text().toStdString();
}

QString CVCLoginDialog::ProgressText() const {
    return m_ui->progress->text();
}

void CVCLoginDialog::SetProgressText(const std::string& text) {
    m_ui->progress->setText(QString::fromStdString(text));
}

void CVCLoginDialog::ShowLogonFailed(const std::string& text) {
    SetProgressText(text);
    SetEditable(true);
}

void CVCLoginDialog::CloseWithOk() {
    accept();
}

void CVCLoginDialog::SetEditable(bool editable) {
    m_ui->userName->setEnabled(editable);
    m_ui->password->setEnabled(editable);
    m_ui->connectButton->setEnabled(editable);
}

void CVCLoginDialog::Connect() {
    if (User().empty() || Password().empty()) {
        SetProgressText("Type your user name and password.");
        return;
    }
    SetEditable(false);
    SetProgressText("Connecting...");
    if (m_logon)
        m_logon(User(), Password());
}

} // namespace vsm::shell
