#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class ProjectNameDlg;
}

namespace vsm::sessions {

// "Name": the name of a new project folder, "Untitled Project" at first and
// selected whole. OK is enabled only for a name of more than two characters
// without "/", "\" or control characters (the name becomes a folder on other
// users' machines); while it is grey, the hint below the name says why.
// Modal; ends with 5 when its browser closes.
class CProjectNameDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProjectNameDlg(QWidget* parent);
    ~CProjectNameDlg() override;

    std::string GetProjectName() const { return m_name; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnNameChanged();

    std::unique_ptr<Ui::ProjectNameDlg> m_ui;
    std::string m_name = "Untitled Project";
};

// True when the name holds "/", "\" or a control character.
bool HoldsForbiddenNameCharacters(const std::string& name);

} // namespace vsm::sessions
