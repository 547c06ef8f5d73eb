/*
 * Runs a folder browser on Qt's own file dialog and adds a button to it that creates sub-folders.
 * Browse() sets up the dialog, and while it runs the selection signals keep m_path at the folder
 * last entered or highlighted. The button holds a reference to that same m_path: it reads there
 * where to create and writes back what it made. The name comes from a small dialog that closes
 * with OK only once NewFolderNameProblem has no objection. Owners may be destroyed during either
 * nested dialog, so both callers check for that before they touch members again.
 */
#include "platform/ui/BrowseForFolder.h"

#include "platform/ui/ControlIds.h"
#include "platform/ui/OwnedModal.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/UiService.h"

#include "ui_SwNewFolderDlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace vsm::platform::ui {
namespace {

namespace fs = std::filesystem;

// Names that are folder names on every system a delivery may travel to.
constexpr char kRefusedCharacters[] = "<>:/\\|*?";

// The error_code overload does not throw: a missing or unreadable path simply counts as no folder.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Text of blanks only gives an empty string, which NewFolderNameProblem then refuses.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> NewFolderNameProblem(const std::string& name) {
    if (name == "." || name == ".." || name.empty())
        return "Please enter a valid folder name. Name <" + name +
               "> can not be used as a folder name.";
    // Refusing '/' also keeps creation to one level: "a/b" would otherwise address a folder inside
    // "a".
    if (name.find_first_of(kRefusedCharacters) != std::string::npos)
        return "Please enter a valid folder name. Name <" + name +
               "> contains invalid character(s)";
    return std::nullopt;
}

CSwBrowseForFolder::CSwBrowseForFolder(QWidget* parent) : m_owner(parent) {}

CSwBrowseForFolder::~CSwBrowseForFolder() = default;

bool CSwBrowseForFolder::Browse() {
    if (!m_root.empty() && !IsFolder(m_root))
        return false;
    // Its owner may go while it runs, and take it along.
    OwnedModal<QFileDialog> owned(m_owner);
    QFileDialog& browser = *owned;
    browser.setOption(QFileDialog::DontUseNativeDialog, true);
    browser.setOption(QFileDialog::ShowDirsOnly, true);
    browser.setFileMode(QFileDialog::Directory);
    if (!m_title.empty())
        browser.setWindowTitle(QString::fromStdString(m_title));
    // Without either, where the program was started, as the other choosers.
    const std::string start = !m_initialFolder.empty() ? m_initialFolder
                              : !m_root.empty()        ? m_root
                                                       : QDir::currentPath().toStdString();
    browser.setDirectory(QString::fromStdString(start));
    // Set before the button is made, which works on m_path by reference. It may be empty here; the
    // button then falls back on the browser's directory.
    m_path = m_initialFolder;

    auto* newFolder = new CSwNewFolder(browser, m_path);
    // The row is looked up by the object name Qt gives it inside its own dialog, hence the null
    // check.
    if (auto* buttons = browser.findChild<QDialogButtonBox*>("buttonBox"))
        buttons->addButton(newFolder, QDialogButtonBox::ActionRole);
    QObject::connect(&browser, &QFileDialog::directoryEntered,
                     [this](const QString& folder) { m_path = folder.toStdString(); });
    // Highlighting a file leaves m_path at the last folder, so a new folder is never placed under
    // a file.
    QObject::connect(&browser, &QFileDialog::currentChanged, [this](const QString& path) {
        if (IsFolder(path.toStdString()))
            m_path = path.toStdString();
    });

    // A null get() means the dialog went with its owner; browser would then dangle, so this is
    // tested before selectedFiles(). After a cancel m_path keeps the last folder visited, so
    // Path() counts only after true.
    if (owned.exec() != QDialog::Accepted || !owned.get())
        return false;
    const QStringList chosen = browser.selectedFiles();
    if (chosen.isEmpty() || !IsFolder(chosen.first().toStdString()))
        return false;
    m_path = chosen.first().toStdString();
    return true;
}

CSwNewFolder::CSwNewFolder(QFileDialog& browser, std::string& result)
    : QPushButton("&New Folder...", &browser), m_browser(browser), m_result(result) {
    setObjectName("newFolder");
    setControlId(this, CSwBrowseForFolder::kNewFolderId);
    // Keeps Return in the browser from pressing this button as the dialog's default.
    setAutoDefault(false);
    connect(this, &QPushButton::pressed, this, &CSwNewFolder::OnPressed);
}

void CSwNewFolder::OnPressed() {
    const std::string current =
        m_result.empty() ? m_browser.directory().absolutePath().toStdString() : m_result;
    if (current.empty())
        return;
    // The browser, and this button with it, may go while the dialog runs.
    const QPointer<CSwNewFolder> self(this);
    OwnedModal<CSwNewFolderDlg> dialog(current, &m_browser);
    // self is tested before m_browser or m_result is used, as both are reached through this
    // object.
    if (dialog.exec() != QDialog::Accepted || !self || !dialog.get())
        return;
    // The root already ends in '/': "/" and "new" give "/new", while "/data" and "new" give
    // "/data/new".
    const std::string full = (current == "/" ? current : current + "/") + dialog->Name();
    // A folder that already exists is no error; it is just selected.
    if (!IsFolder(full)) {
        std::error_code error;
        fs::create_directory(full, error);
        if (error) {
            uiService().Tell("Can't create directory <" + full + ">.\nReason: " + error.message(),
                             "", BoxIcon::Error);
            return;
        }
    }
    // The list shows the new folder by itself; it becomes the selection.
    m_browser.setDirectory(QString::fromStdString(current));
    m_browser.selectFile(QString::fromStdString(full));
    // A further press therefore starts from the new folder and creates inside it.
    m_result = full;
}

CSwNewFolderDlg::CSwNewFolderDlg(const std::string& currentFolder, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::SwNewFolderDlg>()) {
    m_ui->setupUi(this);
    // Folder names may have come with a delivery: shown as text.
    m_ui->currentFolder->setTextFormat(Qt::PlainText);
    m_ui->currentFolder->setText(QString::fromStdString(ShownName(currentFolder)));
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &CSwNewFolderDlg::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CSwNewFolderDlg::~CSwNewFolderDlg() = default;

// Runs on OK. m_name is set only after the name has passed, so Name() never returns a refused one.
void CSwNewFolderDlg::accept() {
    const std::string name = Trimmed(m_ui->name->text().toStdString());
    if (const std::optional<std::string> problem = NewFolderNameProblem(name)) {
        uiService().Tell(*problem, "", BoxIcon::Exclamation);
        return; // the dialog stays for another name
    }
    m_name = name;
    QDialog::accept();
}

} // namespace vsm::platform::ui
