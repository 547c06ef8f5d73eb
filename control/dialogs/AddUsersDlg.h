#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class AddUsersDlg;
}

// "Add Users" or "Add Groups": names separated by commas and the level they
// get. OK is available while the names field holds anything.
namespace vsm::dialogs {

class CAddUsersDlg : public QDialog {
    Q_OBJECT
public:
    enum Kind { USERS = 1, GROUPS = 2 };

    explicit CAddUsersDlg(Kind kind, QWidget* parent = nullptr);
    ~CAddUsersDlg() override;

    std::string GetNames() const { return m_names; }
    int32_t GetLevel() const { return m_level; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::AddUsersDlg> m_ui;
    std::string m_names;
    int32_t m_level = 1;
};

} // namespace vsm::dialogs
