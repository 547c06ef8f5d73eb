#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

// A warning of up to three paragraphs with an optional "Don't show this
// again" box and an optional second button. The caller fills the members,
// runs it and reads the result and the box's state.
namespace vsm::shell {

class CModeWarningDlg : public QDialog {
    Q_OBJECT
public:
    explicit CModeWarningDlg(QWidget* parent = nullptr);

    // Pixels added to the height; the check box and the buttons move down by
    // as much (negative values shrink the dialog and move them up).
    int m_extraHeight = 0;
    QString m_firstText;
    QString m_secondText;
    // Hidden when empty.
    QString m_thirdText;
    QString m_caption;
    QString m_okText = "OK";
    // The check box's state when the dialog ended.
    bool m_dontShowAgain = false;
    bool m_showCheckBox = false;
    bool m_showSecondButton = false;

    // The dialog's size before the extra height.
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 236;
    // Room kept between the last paragraph and the buttons when the
    // paragraphs make the dialog grow.
    static constexpr int kTextGap = 8;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Apply();
    void End(int result);

    bool m_applied = false;
    QLabel* m_texts[3] = {};
    QCheckBox* m_checkBox = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_second = nullptr;
};

} // namespace vsm::shell
