#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class SelectConfigDialog;
}

// "Select Configuration": asked when a joined session has no cache-mirror
// configuration and the default is to ask. On OK the chosen configuration
// becomes the store's default (not saved); the caller assigns the session.
// No Cancel button: Escape and the close box cancel.
namespace vsm::dialogs {

class CSelectConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSelectConfigDialog(QWidget* parent = nullptr);
    ~CSelectConfigDialog() override;

    std::string GetSelectedName() const { return m_chosen; }

private:
    void Fill();
    void Edit();
    void OnOK();

    std::unique_ptr<Ui::SelectConfigDialog> m_ui;
    std::string m_chosen;
};

} // namespace vsm::dialogs
