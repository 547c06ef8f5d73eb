#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class GenerateKeyDlg;
}

// "New Key": proposes a random session key of 11 characters, another one on
// "New Key"; the user may edit it. OK is available while the text is longer
// than 10 characters.
namespace vsm::dialogs {

class CGenerateKeyDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGenerateKeyDlg(QWidget* parent = nullptr);
    ~CGenerateKeyDlg() override;

    std::string GetKey() const { return m_key; }

private:
    void Propose();

    std::unique_ptr<Ui::GenerateKeyDlg> m_ui;
    std::string m_key;
};

} // namespace vsm::dialogs
