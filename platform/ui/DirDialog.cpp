/*
 * Rebuilds Qt's file dialog into a chooser for files and folders by swapping its name box for a
 * folder box and its Open button for "Choose". The list and the box follow each other: list
 * signals write m_path and the box, while typing moves the list or completes a folder name. Return
 * in the box only navigates; Choose, or opening a file in the list, ends the dialog. Both typed
 * routes make the text absolute against the listed folder and share OfferToCreate for missing
 * folders. m_path carries a trailing '/' when Choose ends on a folder and none for a file.
 */
#include "platform/ui/DirDialog.h"

#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <system_error>

namespace vsm::platform::ui {
namespace {

namespace fs = std::filesystem;

// This text and the question below are appended to the typed path, hence the leading line break.
constexpr char kNotValid[] = "\nThis is not a valid folder.";
constexpr char kCreateQuestion[] = "\nThis folder does not exist.\n\nDo you want to create it?";
constexpr char kCannotCreateFromChoose[] = "You do not have permission\nto create this folder.";
constexpr char kCannotCreateFromReturn[] =
    "You do not have permission or\notherwise cannot create this folder.";

bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// An empty path becomes "/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// One trailing '/' off, the root itself excepted.
std::string WithoutSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Only ASCII letters are folded; the bytes of accented UTF-8 characters pass unchanged and must
// match exactly.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i]))
            return false;
    return true;
}

} // namespace

// For "/home/us" the parent is "/home/" and the element "us"; if "Users" is the one folder there
// that fits, the result is "/home/Users" with typedLength 8. A path ending in '/' has no element
// to complete.
std::optional<FolderCompletion> CompleteFolder(const std::string& typed) {
    const size_t cut = typed.find_last_of('/');
    if (cut == std::string::npos)
        return std::nullopt;
    // The slash stays with the parent, so "/us" searches "/" and not an empty path.
    const std::string parent = typed.substr(0, cut + 1);
    const std::string element = typed.substr(cut + 1);
    if (element.empty())
        return std::nullopt;
    std::error_code error;
    fs::directory_iterator entries(parent, error);
    if (error)
        return std::nullopt;
    std::optional<std::string> match;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // The name is compared first, so the file system is asked about the type of matching
        // entries only. Files that match do not count against a single folder.
        if (!StartsWithIgnoringCase(name, element) || !entry.is_directory(error))
            continue;
        if (match)
            return std::nullopt; // more than one: the user types on
        match = name;
    }
    if (!match)
        return std::nullopt;
    // The folder's own spelling: names differ by case here, so the completed
    // path must be the one on disk.
    return FolderCompletion{parent + *match, typed.size()};
}

CDirDialog::CDirDialog(const std::string& initialFolder, const std::string&, QWidget* parent)
    : QFileDialog(parent), m_path(initialFolder) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    // This mode also lets through names that do not exist, which is why accept() checks for
    // existence.
    setFileMode(QFileDialog::AnyFile);
    setNameFilter("All Files (*)");
    setWindowTitle("Select Folder");
    if (!initialFolder.empty())
        setDirectory(QString::fromStdString(initialFolder));

    // These are parts of Qt's own dialog, found by type or internal name; each may be null and is
    // tested before use.
    auto* grid = findChild<QGridLayout*>();
    auto* nameBox = findChild<QLineEdit*>("fileNameEdit");
    auto* nameLabel = findChild<QLabel*>("fileNameLabel");
    auto* buttons = findChild<QDialogButtonBox*>("buttonBox");

    m_folderBox = new QLineEdit(this);
    m_folderBox->setObjectName("folderBox");
    setControlId(m_folderBox, kFolderBoxId);
    m_folderBox->setText(QString::fromStdString(initialFolder));
    m_folderBox->installEventFilter(this);
    // textEdited fires for the user's edits only, so the setText calls in this class do not come
    // back into OnTextEdited.
    connect(m_folderBox, &QLineEdit::textEdited, this, &CDirDialog::OnTextEdited);

    m_choose = new QPushButton("Choose", this);
    m_choose->setObjectName("choose");
    setControlId(m_choose, kChooseId);
    connect(m_choose, &QPushButton::clicked, this, &CDirDialog::OnChoose);

    if (nameLabel)
        nameLabel->setText("Folder:");
    if (grid && nameBox) {
        // The layout hands back the hidden box's item, ours to delete.
        delete grid->replaceWidget(nameBox, m_folderBox);
        nameBox->hide();
    }
    if (buttons) {
        if (QPushButton* open = buttons->button(QDialogButtonBox::Open)) {
            // Open gives up its default role before it is hidden, leaving "Choose" as the default
            // button.
            open->setDefault(false);
            open->setAutoDefault(false);
            open->hide();
        }
        buttons->addButton(m_choose, QDialogButtonBox::ActionRole);
    }
    m_choose->setDefault(true);
    setTabOrder(m_folderBox, m_choose);

    connect(this, &QFileDialog::directoryEntered, this, &CDirDialog::OnFolderChange);
    connect(this, &QFileDialog::currentChanged, this, &CDirDialog::OnSelectionChange);
}

void CDirDialog::ShowInBox(const std::string& text) {
    m_folderBox->setText(QString::fromStdString(text));
    // Puts the cursor at the end without selecting, so that the user can type on and completion,
    // which needs the cursor there, can work.
    m_folderBox->end(false);
}

void CDirDialog::OnFolderChange(const QString& folder) {
    m_path = WithSlash(folder.toStdString());
    ShowInBox(m_path);
    m_folderBox->setFocus();
}

void CDirDialog::OnSelectionChange(const QString& path) {
    const std::string chosen = path.toStdString();
    // An empty or vanished selection leaves the box and m_path as they were.
    if (chosen.empty() || !Exists(chosen))
        return;
    m_path = chosen;
    ShowInBox(m_path);
}

void CDirDialog::accept() {
    // A file opened in the list (double click) is the choice; a folder is
    // entered instead.
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty())
        return;
    const std::string path = chosen.first().toStdString();
    if (IsFolder(path)) {
        // Goes into the folder and leaves the dialog open.
        Navigate(path);
        return;
    }
    if (!Exists(path))
        return;
    m_path = path;
    ShowInBox(m_path);
    QDialog::accept();
}

std::string CDirDialog::Absolute(const std::string& typed) const {
    if (!typed.empty() && typed.front() == '/')
        return typed;
    // With "/home" listed, "sub" becomes "/home/sub", and an empty text becomes "/home/".
    return WithSlash(directory().absolutePath().toStdString()) + typed;
}

void CDirDialog::Navigate(const std::string& folder) {
    setDirectory(QString::fromStdString(folder));
    // directoryEntered reports folders the user enters in the list, so after a move made by code
    // the box is brought up to date by hand.
    OnFolderChange(directory().absolutePath());
}

bool CDirDialog::OfferToCreate(const std::string& folder, const char* failureText) {
    const std::string typed = m_folderBox->text().toStdString();
    if (uiService().Ask(typed + kCreateQuestion, "", BoxChoice::YesNo, BoxIcon::Exclamation) !=
        BoxReply::Yes)
        return false;
    std::error_code error;
    // Creates missing parents as well. The IsFolder check afterwards decides too, so success means
    // that a folder is really there.
    fs::create_directories(folder, error);
    if (error || !IsFolder(folder)) {
        uiService().Tell(failureText, "", BoxIcon::Exclamation);
        return false;
    }
    return true;
}

void CDirDialog::OnChoose() {
    const std::string typed = m_folderBox->text().toStdString();
    // An empty box chooses the listed folder itself.
    if (typed.empty()) {
        m_path = WithSlash(directory().absolutePath().toStdString());
        QDialog::accept();
        return;
    }
    if (typed == "//") {
        uiService().Tell(typed + kNotValid, "", BoxIcon::Exclamation);
        return;
    }
    // With "/home" listed, "sub/" becomes "/home/sub/" and then "/home/sub". The slash comes off
    // so that a file typed with one is still found; it is put back below for folders only.
    const std::string target = WithoutSlash(Absolute(typed));
    if (!Exists(target) && !OfferToCreate(target, kCannotCreateFromChoose))
        return;
    m_path = IsFolder(target) ? WithSlash(target) : target;
    // Calls the base directly: this class's accept() would look at the list's selection and enter
    // a folder instead of closing.
    QDialog::accept();
}

void CDirDialog::OnReturn() {
    const std::string typed = m_folderBox->text().toStdString();
    const std::string target = WithoutSlash(Absolute(typed));
    if (!Exists(target) && !OfferToCreate(target, kCannotCreateFromReturn))
        return;
    if (!IsFolder(target))
        return; // a file: Choose takes it
    Navigate(target);
}

void CDirDialog::OnTextEdited(const QString& text) {
    const std::string typed = text.toStdString();
    const std::string absolute = Absolute(typed);
    // A finished folder name moves the list at once, so that the next element completes against
    // its contents.
    if (!typed.empty() && typed.back() == '/' && IsFolder(absolute)) {
        // Keep what the user typed: the list follows without rewriting it.
        setDirectory(QString::fromStdString(absolute));
        return;
    }
    // After Backspace or Delete a completion would put back what was just erased, and with the
    // cursor inside the text the added rest would not follow it.
    if (m_lastKeyWasErase || m_folderBox->cursorPosition() != text.size())
        return;
    const std::optional<FolderCompletion> completion = CompleteFolder(absolute);
    if (!completion)
        return;
    // Shown as typed (relative or absolute) with the rest of the name
    // selected, so that typing on replaces it; the typed element takes the
    // folder's own spelling.
    const size_t cut = typed.find_last_of('/');
    // For "/home/us" elementStart is 6; with "Users" on disk the result is "/home/Users", and the
    // selection starts at 8 and covers the 3 characters "ers". Without a slash the whole text is
    // the element.
    const size_t elementStart = cut == std::string::npos ? 0 : cut + 1;
    const std::string name = completion->text.substr(completion->text.find_last_of('/') + 1);
    const std::string result = typed.substr(0, elementStart) + name;
    // Counted in the box's characters, not the bytes of the name: a name
    // with accents would have its selection start past the typed part.
    const QString shown = QString::fromStdString(result);
    m_folderBox->setText(shown);
    m_folderBox->setSelection(text.size(), shown.size() - text.size());
}

// Sees keys before the folder box does, so m_lastKeyWasErase is already right when the resulting
// edit reaches OnTextEdited.
bool CDirDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_folderBox && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        m_lastKeyWasErase = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnReturn();
            // Returning true swallows the key; otherwise Return could go on to the default button
            // and close the dialog.
            return true;
        case Qt::Key_Escape:
            reject();
            return true;
        case Qt::Key_Tab:
            m_choose->setFocus();
            return true;
        default:
            break;
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

} // namespace vsm::platform::ui
