/*
 * Asks for a project name and checks it at each edit. A text change runs OnNameChanged, which
 * stores the name, looks for a problem and sets the OK button and the hint from the result. The
 * caller reads the stored name after the dialog is accepted.
 */
#include "control/sessions/windows/ProjectNameDlg.h"

#include "control/sessions/ViewDocument.h"
#include "ui_ProjectNameDlg.h"

#include <QShowEvent>

namespace vsm::sessions {

bool HoldsForbiddenNameCharacters(const std::string& name) {
    // The control character test runs at each byte offset, and one hit anywhere refuses the whole
    // name.
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\\' || ControlCharacterLength(name, i))
            return true;
    return false;
}

namespace {

constexpr char kProjectNameHint[] =
    "After you name the project, set permissions or other users will not be able to see it.";
constexpr char kProjectNameTooShort[] = "A project name must be at least three characters.";
constexpr char kProjectNameForbidden[] = "A project name cannot hold /, \\ or control characters.";

} // namespace

CProjectNameDlg::CProjectNameDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ProjectNameDlg>()) {
    m_ui->setupUi(this);
    m_ui->hint->setTextFormat(Qt::PlainText);
    m_ui->name->setText(QString::fromStdString(m_name));
    connect(m_ui->name, &QLineEdit::textChanged, this, [this] { OnNameChanged(); });
    connect(m_ui->ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The first text was set before textChanged was connected, so its check is made by hand.
    OnNameChanged();
}

CProjectNameDlg::~CProjectNameDlg() = default;

void CProjectNameDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_ui->name->selectAll();
    m_ui->name->setFocus();
}

void CProjectNameDlg::OnNameChanged() {
    // The length is counted in UTF-16 units, not in the bytes of m_name: "éa" has size 2 and is
    // too short, though it takes three bytes in UTF-8.
    const QString text = m_ui->name->text();
    m_name = text.toStdString();
    // A grey OK says why, as the session's name does.
    const char* problem = HoldsForbiddenNameCharacters(m_name) ? kProjectNameForbidden
                          : text.size() > 2                    ? nullptr
                                                               : kProjectNameTooShort;
    m_ui->ok->setEnabled(!problem);
    m_ui->hint->setText(problem ? problem : kProjectNameHint);
}

} // namespace vsm::sessions
