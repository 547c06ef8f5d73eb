#include "control/sessions/windows/ProjectNameDlg.h"

#include "control/sessions/ViewDocument.h"
#include "ui_ProjectNameDlg.h"

#include <QShowEvent>

namespace vsm::sessions {

bool HoldsForbiddenNameCharacters(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\\' || ControlCharacterLength(name, i))
            return true;
    return false;
}

CProjectNameDlg::CProjectNameDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ProjectNameDlg>()) {
    m_ui->setupUi(this);
    m_ui->hint->setText(
        "After you name the project, set permissions or other users will not be able to see it.");
    m_ui->name->setText(QString::fromStdString(m_name));
    connect(m_ui->name, &QLineEdit::textChanged, this, [this] { OnNameChanged(); });
    connect(m_ui->ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    OnNameChanged();
}

CProjectNameDlg::~CProjectNameDlg() = default;

void CProjectNameDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_ui->name->selectAll();
    m_ui->name->setFocus();
}

void CProjectNameDlg::OnNameChanged() {
    const QString text = m_ui->name->text();
    m_name = text.toStdString();
    m_ui->ok->setEnabled(text.size() > 2 && !HoldsForbiddenNameCharacters(m_name));
}

} // namespace vsm::sessions
