#include "shell/windows/ModeWarningDlg.h"

#include "ui_ModeWarningDlg.h"

namespace vsm::shell {

CModeWarningDlg::CModeWarningDlg(QWidget* parent) : QDialog(parent) {
    Ui::ModeWarningDlg ui;
    ui.setupUi(this);
    m_texts[0] = ui.firstText;
    m_texts[1] = ui.secondText;
    m_texts[2] = ui.thirdText;
    m_checkBox = ui.dontShowAgain;
    m_ok = ui.okButton;
    m_second = ui.secondButton;
    for (QLabel* text : m_texts)
        text->setTextFormat(Qt::PlainText);
    setFixedSize(kWidth, kHeight);
    connect(m_ok, &QPushButton::clicked, this, [this] { End(QDialog::Accepted); });
    connect(m_second, &QPushButton::clicked, this, [this] { End(QDialog::Rejected); });
}

void CModeWarningDlg::showEvent(QShowEvent* event) {
    Apply();
    QDialog::showEvent(event);
}

// Once, when the dialog first shows: the members become what it shows.
void CModeWarningDlg::Apply() {
    if (m_applied)
        return;
    m_applied = true;
    m_texts[0]->setText(m_firstText);
    m_texts[1]->setText(m_secondText);
    m_texts[2]->setText(m_thirdText);
    m_texts[2]->setVisible(!m_thirdText.isEmpty());
    setWindowTitle(m_caption);
    m_checkBox->setVisible(m_showCheckBox);
    m_second->setVisible(m_showSecondButton);
    m_ok->setText(m_okText);
    setFixedSize(kWidth, std::max(1, kHeight + m_extraHeight));
    for (QWidget* moved : {static_cast<QWidget*>(m_checkBox), static_cast<QWidget*>(m_ok),
                           static_cast<QWidget*>(m_second)})
        moved->move(moved->x(), moved->y() + m_extraHeight);
}

void CModeWarningDlg::End(int result) {
    m_dontShowAgain = m_checkBox->isChecked();
    done(result);
}

} // namespace vsm::shell
