#pragma once

#include <QFileDialog>

#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

// The open-file dialog turned into a chooser of a file or a folder ("Select
// Folder"): a folder box (181) that completes folder names as the user types
// and offers to create a missing folder, and "Choose" (182) in place of Open.
// The send wizard asks with it for what to deliver.
namespace vsm::platform::ui {

class CDirDialog : public QFileDialog {
    Q_OBJECT
public:
    static constexpr int kFolderBoxId = 181;
    static constexpr int kChooseId = 182;

    // The filter text is not used: every file is listed.
    CDirDialog(const std::string& initialFolder, const std::string& filter, QWidget* parent);

    // Accepted or Rejected; Path() holds the choice after Accepted.
    int DoModal() { return exec(); }
    // The folder (with a trailing '/') or the file the user ended on.
    const std::string& Path() const { return m_path; }

    QLineEdit* FolderBox() const { return m_folderBox; }

    // "Choose" with the folder box's text.
    void OnChoose();
    // Return in the folder box: goes there, creating it when the user agrees.
    void OnReturn();

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFolderChange(const QString& folder);
    void OnSelectionChange(const QString& path);
    void OnTextEdited(const QString& text);
    void ShowInBox(const std::string& text);
    // Goes to the folder; the box follows.
    void Navigate(const std::string& folder);
    // Asks to create the missing folder; true when it exists afterwards.
    bool OfferToCreate(const std::string& folder, const char* failureText);
    // The typed text as an absolute path (relative to the listed folder).
    std::string Absolute(const std::string& typed) const;

    std::string m_path;
    QLineEdit* m_folderBox = nullptr;
    QPushButton* m_choose = nullptr;
    bool m_lastKeyWasErase = false;
};

// Completion of a typed path against the folders there: the text with the
// one sub-folder whose name starts with the last typed element, and where
// the completed part begins; nothing when not exactly one folder matches.
struct FolderCompletion {
    std::string text;
    size_t typedLength = 0;
};
std::optional<FolderCompletion> CompleteFolder(const std::string& typed);

} // namespace vsm::platform::ui
