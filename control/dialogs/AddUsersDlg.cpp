/*
 * Asks for a comma-separated list of user or group names and a level for the permissions to be
 * given to them. The kind passed to the constructor picks only the wording. Edits are copied to
 * m_names and m_level as they happen, so both hold the latest input when the dialog closes.
 */
#include "control/dialogs/AddUsersDlg.h"

#include "ui_AddUsersDlg.h"

namespace vsm::dialogs {

CAddUsersDlg::CAddUsersDlg(Kind kind, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::AddUsersDlg>()) {
    m_ui->setupUi(this);
    if (kind == USERS) {
        setWindowTitle("Add Users");
        m_ui->prompt->setText("Type the names of the users for which you wish to give "
                              "permissions.  Multiple names should be seperated by commas.");
    } else {
        setWindowTitle("Add Groups");
        m_ui->prompt->setText("Type the names of the groups for which you wish to give "
                              "permissions.  Multiple group names should be seperated by commas.");
    }
    // Set before valueChanged is connected, so that the starting value does not run the handler.
    m_ui->level->setValue(m_level);
    connect(m_ui->names, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_names = text.toStdString();
        m_ui->ok->setEnabled(!text.isEmpty());
    });
    connect(m_ui->level, &QSlider::valueChanged, this, [this](int value) { m_level = value; });
    connect(m_ui->ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CAddUsersDlg::~CAddUsersDlg() = default;

void CAddUsersDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_ui->names->setFocus();
}

} // namespace vsm::dialogs
