/*
 * Edits one target's permissions in a local copy and sends the whole list back on OK. SetTarget
 * asks the services for the list, and LoadPermissions takes the answer and enables the controls. A
 * list row and its entry in m_entries share one index, so code that adds or removes entries calls
 * Refresh, which rebuilds the rows and then runs OnSelection. Each way of closing ends in the
 * finished handler; m_finished and m_modalDepth put the deletion off while Add is still running on
 * this object.
 */
#include "control/dialogs/PermissionsDialog.h"

#include "control/IVsmControlServices.h"
#include "control/dialogs/AddUsersDlg.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/UiService.h"

#include "ui_PermissionsDialog.h"

#include <QPainter>
#include <QPixmap>

namespace vsm::dialogs {
namespace {

namespace pui = platform::ui;

// The list's two 16 x 15 images: one person for a user, two for a group.
QIcon EntryIcon(int32_t kind) {
    QPixmap picture(16, 15);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    auto person = [&painter](int x, const QColor& colour) {
        painter.setPen(colour.darker(150));
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(x + 2.5, 1.5, 5, 5));
        painter.drawRoundedRect(QRectF(x + 0.5, 7.5, 9, 7), 3, 3);
    };
    if (kind == KIND_GROUP) {
        // A figure spans x + 0.5 to x + 9.5, so the one at 6 ends at 15.5, inside the 16 pixels.
        // The one at 0 is painted second and covers part of it.
        person(6, QColor(0x70, 0xa0, 0xd0));
        person(0, QColor(0x40, 0x80, 0x40));
    } else {
        person(3, QColor(0x40, 0x80, 0x40));
    }
    return QIcon(picture);
}

} // namespace

CPermissionsDialog::CPermissionsDialog(Hooks hooks, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::PermissionsDialog>()), m_hooks(std::move(hooks)) {
    m_ui->setupUi(this);
    // However it ends (OK, Cancel, Escape, the close box, the services
    // closing it) it goes away, and an "Add Users" over it with it; while
    // that one's wait runs, only once the wait is over.
    connect(this, &QDialog::finished, this, [this] {
        ReportClosed();
        m_finished = true;
        // Rejecting it ends its exec(), so AddNames returns and Add can do the deletion that is
        // skipped below.
        if (m_addDialog)
            m_addDialog->reject();
        if (m_modalDepth == 0)
            deleteLater();
    });
    m_ui->entries->setIconSize(QSize(16, 15));
    // Until the permissions arrive only Cancel works.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui->entries, m_ui->addUsers, m_ui->addGroups, m_ui->remove, m_ui->level, m_ui->ok})
        control->setEnabled(false);
    // Slider positions are the level numbers themselves, 1 to 4, so OnLevel and OnSelection need
    // no mapping.
    m_ui->level->setRange(PERMISSION_READ, PERMISSION_DELETE);
    connect(m_ui->entries, &QListWidget::itemSelectionChanged, this,
            &CPermissionsDialog::OnSelection);
    connect(m_ui->level, &QSlider::valueChanged, this, &CPermissionsDialog::OnLevel);
    connect(m_ui->remove, &QPushButton::clicked, this, &CPermissionsDialog::Remove);
    connect(m_ui->addUsers, &QPushButton::clicked, this, [this] { Add(KIND_USER); });
    connect(m_ui->addGroups, &QPushButton::clicked, this, [this] { Add(KIND_GROUP); });
    connect(m_ui->ok, &QPushButton::clicked, this, &CPermissionsDialog::OnOK);
    connect(m_ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Reports here too, for a dialog destroyed without having finished, such as one deleted by its
// parent.
CPermissionsDialog::~CPermissionsDialog() {
    ReportClosed();
}

void CPermissionsDialog::Create() {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
}

// The id and kind are kept because OnOK sends the list back under them. Without services nothing
// is asked, and the dialog stays with only Cancel working until a list is loaded.
void CPermissionsDialog::SetTarget(int32_t id, int32_t kind, const std::string& name) {
    m_targetId = id;
    m_targetKind = kind;
    if (IVsmControlServices* services = m_hooks.services ? m_hooks.services() : nullptr)
        services->GetPermissions(id, kind);
    const bool project = kind == 1;
    setWindowTitle(project ? "Project Permissions" : "Session Permssions");
    m_ui->target->setTextFormat(Qt::PlainText);
    m_ui->target->setText(
        QString::fromStdString((project ? "Project:  " : "Session:  ") + pui::ShownName(name)));
}

bool CPermissionsDialog::LoadPermissions(const uint8_t* data, size_t size) {
    ReceivedPermissions received;
    // Read into a local first: a refused buffer leaves the entries, the owner and the state of the
    // controls as they were.
    if (!ReadPermissions(data, size, received))
        return false;
    m_owner = std::move(received.owner);
    m_entries = std::move(received.entries);
    m_ui->owner->setTextFormat(Qt::PlainText);
    m_ui->owner->setText(QString::fromStdString("Owner:  " + pui::ShownName(m_owner)));
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_ui->addUsers, m_ui->addGroups, m_ui->entries, m_ui->ok})
        control->setEnabled(true);
    m_ui->remove->setEnabled(false);
    m_ui->level->setEnabled(false);
    // Selects the first entry, which turns Remove and the level on again through OnSelection; with
    // an empty list both stay off.
    Refresh(1);
    return true;
}

int CPermissionsDialog::SelectedRow() const {
    const QList<QListWidgetItem*> selected = m_ui->entries->selectedItems();
    return selected.isEmpty() ? -1 : m_ui->entries->row(selected.front());
}

// selected counts from 1; 0 or a row past the end selects nothing.
void CPermissionsDialog::Refresh(int selected) {
    {
        // Clearing and selecting would otherwise run OnSelection while the rows do not yet match
        // m_entries. The single call after this block brings the controls up to date.
        const QSignalBlocker block(m_ui->entries);
        m_ui->entries->clear();
        for (const PermissionEntry& entry : m_entries)
            m_ui->entries->addItem(new QListWidgetItem(
                EntryIcon(entry.kind), QString::fromStdString(pui::ShownName(entry.name))));
        if (selected >= 1 && selected <= m_ui->entries->count()) {
            m_ui->entries->item(selected - 1)->setSelected(true);
            m_ui->entries->setCurrentRow(selected - 1);
        }
    }
    OnSelection();
}

void CPermissionsDialog::OnSelection() {
    const int row = SelectedRow();
    const bool any = row >= 0 && row < static_cast<int>(m_entries.size());
    m_ui->remove->setEnabled(any);
    m_ui->level->setEnabled(any);
    // The slider only shows the entry's level here; the blocker keeps that from reaching OnLevel
    // as if the user had moved it.
    const QSignalBlocker block(m_ui->level);
    m_ui->level->setValue(any ? m_entries[row].level : PERMISSION_READ);
}

// Changes the local entry only; the server hears of it with OK.
void CPermissionsDialog::OnLevel(int level) {
    const int row = SelectedRow();
    if (row >= 0 && row < static_cast<int>(m_entries.size()))
        m_entries[row].level = level;
}

void CPermissionsDialog::Remove() {
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return;
    // Refresh counts from 1, so row + 1 names the same place again. Removing row 2 of 5 selects
    // the former row 3; removing row 4 asks for 5 of the 4 left and selects nothing.
    m_entries.erase(m_entries.begin() + row);
    // The entry that took its place, none when it was the last.
    Refresh(row + 1);
}

// Wraps AddNames so that each of its returns passes the check below. If the dialog finished
// meanwhile, the finished handler saw a depth above 0 and left the deletion to this method.
void CPermissionsDialog::Add(int32_t kind) {
    ++m_modalDepth;
    AddNames(kind);
    if (--m_modalDepth == 0 && m_finished)
        deleteLater();
}

void CPermissionsDialog::AddNames(int32_t kind) {
    CAddUsersDlg dialog(kind == KIND_USER ? CAddUsersDlg::USERS : CAddUsersDlg::GROUPS, this);
    m_addDialog = &dialog;
    const int result = dialog.exec();
    // The dialog object lives until this method returns; clearing the pointer keeps a close during
    // the boxes below from rejecting a dialog that has already ended.
    m_addDialog = nullptr;
    if (m_finished)
        return;
    if (result == QDialog::Accepted && !dialog.GetNames().empty()) {
        // The new entries go to the end, so the rows still shown keep their indices until Refresh
        // runs after the boxes.
        const std::vector<std::string> refused =
            AddPermissionNames(m_entries, m_owner, dialog.GetNames(), kind, dialog.GetLevel());
        for (const std::string& name : refused) {
            pui::uiService().Tell(OwnerRefusedText(name), "", pui::BoxIcon::None);
            // The dialog can close while a box is open; the remaining names are then not reported
            // and the list is not rebuilt.
            if (m_finished)
                return;
        }
        Refresh(1);
    }
    m_ui->ok->setFocus();
}

// SetPermissions gets a plain pointer to the buffer, which is freed at the end of the block. When
// the services are gone nothing is sent, but the dialog still closes.
void CPermissionsDialog::OnOK() {
    if (IVsmControlServices* services = m_hooks.services ? m_hooks.services() : nullptr) {
        std::unique_ptr<CPersistentMemoryBuffer> buffer = WritePermissions(m_entries);
        services->SetPermissions(m_targetId, m_targetKind, buffer.get());
    }
    accept();
}

void CPermissionsDialog::ReportClosed() {
    if (m_closedReported)
        return;
    // Set before the call, so that a hook leading back here does not run a second time.
    m_closedReported = true;
    if (m_hooks.closed)
        m_hooks.closed();
}

} // namespace vsm::dialogs
