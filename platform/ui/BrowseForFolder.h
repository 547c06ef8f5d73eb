#pragma once

#include <QDialog>
#include <QPushButton>

#include <memory>
#include <optional>
#include <string>

class QFileDialog;
class QLineEdit;

namespace Ui {
class SwNewFolderDlg;
}

// The folder browser with a "&New Folder..." button that makes a sub-folder
// of the selected one; the delivery asks with it where a received delivery
// goes.
namespace vsm::platform::ui {

class CSwNewFolder;

class CSwBrowseForFolder {
public:
    static constexpr int kNewFolderId = 1999;

    explicit CSwBrowseForFolder(QWidget* parent);
    virtual ~CSwBrowseForFolder();

    // Runs the browser; true with Path() set, false when cancelled or when
    // the root folder is missing.
    bool Browse();
    const std::string& Path() const { return m_path; }

    // Set before Browse: empty root = the file system's root, empty initial
    // folder = the root, else the folder the program was started in; empty
    // title = none.
    std::string m_root;
    std::string m_initialFolder;
    std::string m_title;

private:
    QWidget* m_owner;
    std::string m_path;
};

// The button the browser gets: asks for a name and makes the folder under
// the browser's present folder, then selects it.
class CSwNewFolder : public QPushButton {
    Q_OBJECT
public:
    CSwNewFolder(QFileDialog& browser, std::string& result);

private:
    void OnPressed();

    QFileDialog& m_browser;
    std::string& m_result;
};

// "Create New Folder": the present folder and a name box; OK refuses names
// that cannot be folder names.
class CSwNewFolderDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCurrentFolderId = 1240;
    static constexpr int kNameId = 1066;
    static constexpr int kMaxName = 260;

    CSwNewFolderDlg(const std::string& currentFolder, QWidget* parent);
    ~CSwNewFolderDlg() override;

    // The name without leading and trailing blanks, after Accepted.
    const std::string& Name() const { return m_name; }

    void accept() override;

private:
    std::unique_ptr<Ui::SwNewFolderDlg> m_ui;
    std::string m_name;
};

// Why the name cannot name a folder (the message to show); nothing when it can.
std::optional<std::string> NewFolderNameProblem(const std::string& trimmedName);

} // namespace vsm::platform::ui
