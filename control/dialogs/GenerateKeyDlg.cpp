/*
 * Offers a random key for editing and keeps m_key equal to the text in the field, whether typed or
 * proposed.
 */
#include "control/dialogs/GenerateKeyDlg.h"

#include "persistence/KeyText.h"

#include "ui_GenerateKeyDlg.h"

namespace vsm::dialogs {

CGenerateKeyDlg::CGenerateKeyDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::GenerateKeyDlg>()) {
    m_ui->setupUi(this);
    // textChanged also comes with setText, so a proposal updates the key and the OK button too. It
    // must therefore be connected before the first Propose.
    connect(m_ui->key, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_key = text.toStdString();
        m_ui->ok->setEnabled(text.size() > 10);
    });
    connect(m_ui->newKey, &QPushButton::clicked, this, &CGenerateKeyDlg::Propose);
    connect(m_ui->ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    Propose();
}

CGenerateKeyDlg::~CGenerateKeyDlg() {
    m_ui->key->clear();
}

void CGenerateKeyDlg::Propose() {
    m_ui->key->setText(QString::fromStdString(MakeRandomKeyText()));
}

} // namespace vsm::dialogs
