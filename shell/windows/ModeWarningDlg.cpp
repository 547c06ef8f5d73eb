/*
 * Shows a warning whose texts, buttons and height the caller sets through public members before
 * the dialog is first shown. The first show event copies them into the widgets and lays the dialog
 * out; members changed after that have no effect on it. Either button then stores the check box's
 * state and ends the dialog with its own result.
 */
#include "shell/windows/ModeWarningDlg.h"

#include "ui_ModeWarningDlg.h"

#include <algorithm>

namespace vsm::shell {

CModeWarningDlg::CModeWarningDlg(QWidget* parent) : QDialog(parent) {
    // The form object may go out of scope here: the widgets it made belong to the dialog, and the
    // members keep pointers to them.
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
    // The moves below start from the widgets' present positions, so a second pass would add the
    // extra height again.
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
    // A paragraph longer than its rows pushes the ones below it down, and the
    // box and the buttons below the last, so that no word is cut off.
    int textsGrew = 0;
    int textsBottom = 0;
    for (QLabel* text : m_texts) {
        if (text->isHidden())
            continue;
        const int rows = text->height();
        // heightForWidth gives -1 for a label without word wrap; the maximum then keeps the
        // label's own rows.
        const int needed = std::max(rows, text->heightForWidth(text->width()));
        text->setGeometry(text->x(), text->y() + textsGrew, text->width(), needed);
        textsGrew += needed - rows;
        textsBottom = text->geometry().bottom();
    }
    const int buttonsTop = m_ok->y() + m_extraHeight;
    // The dialog grows only when a paragraph did, and only by what the gap lacks: with the texts
    // ending at 210 and the buttons at 200, grow is 210 + 8 - 200 = 18.
    const int grow = textsGrew > 0 ? std::max(0, textsBottom + kTextGap - buttonsTop) : 0;
    setFixedSize(kWidth, std::max(1, kHeight + m_extraHeight + grow));
    for (QWidget* moved : {static_cast<QWidget*>(m_checkBox), static_cast<QWidget*>(m_ok),
                           static_cast<QWidget*>(m_second)})
        moved->move(moved->x(), moved->y() + m_extraHeight + grow);
}

void CModeWarningDlg::End(int result) {
    m_dontShowAgain = m_checkBox->isChecked();
    done(result);
}

} // namespace vsm::shell
