/*
 * Edits cache-mirror configurations on a private copy that is loaded when the dialog opens. The
 * configuration on show, m_current, is what the field edits, session moves, renames and deletions
 * act on, so typed text has to be stored before it is switched. Nothing ties the combo boxes to
 * the copy: whoever adds, renames or deletes a configuration also updates the three lists by hand.
 * On OK the fields are stored first, sessions saved elsewhere in the meantime are merged in next,
 * and the copy is saved last. The copy is null when no store could be loaded, and m_current is
 * null when no configuration is shown.
 */
#include "control/dialogs/CacheMirrorDialog.h"

#include "control/dialogs/ConfigurationName.h"
#include "control/dialogs/SortedList.h"
#include "foundation/Preferences.h"
#include "platform/ui/ShownText.h"
#include "transport/CacheMirrorPrefs.h"

#include "ui_CacheMirrorDialog.h"

#include <strings.h>

namespace vsm::dialogs {
namespace {

// Choosing this entry starts Create. The choice is recognised by comparing the text, which is why
// NameRefusal reserves it as a configuration name.
constexpr const char* kCreateNew = "Create New Configuration";
// A session row's label as stored, its bytes untouched.
constexpr int kStoredLabelRole = Qt::UserRole;

// Reads the bytes as UTF-8. Bytes that are not valid UTF-8 do not survive the way to a QString and
// back, so a session label must not be recovered from the text of its row.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The dialog's own copy of the stored configurations: nothing the user does
// here reaches the store the program uses before OK.
std::shared_ptr<CCacheMirrorPrefs> LoadCopy() {
    // A missing store and a load that throws both end in null, so the dialog still opens, with
    // nothing to edit.
    try {
        if (CPreferences* store = GetPreferences())
            return std::make_shared<CCacheMirrorPrefs>(store);
    } catch (...) {
    }
    return nullptr;
}

} // namespace

// Loads the store twice: m_prefs takes the edits, while m_opened stays as loaded and serves only
// for the comparison on OK. Init comes last, after the widgets exist and the signals are
// connected.
CCacheMirrorDialog::CCacheMirrorDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CacheMirrorDialog>()), m_prefs(LoadCopy()),
      m_opened(LoadCopy()) {
    m_ui->setupUi(this);
    connect(m_ui->configuration, &QComboBox::textActivated, this,
            &CCacheMirrorDialog::OnConfigurationChosen);
    connect(m_ui->rename, &QPushButton::clicked, this, &CCacheMirrorDialog::Rename);
    connect(m_ui->remove, &QPushButton::clicked, this, &CCacheMirrorDialog::Delete);
    // This handler only switches the two controls on. Switching them off is left to the code that
    // empties the list or shows another configuration.
    connect(m_ui->sessions, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_ui->sessions->selectedItems().isEmpty()) {
            m_ui->removeSession->setEnabled(true);
            m_ui->assign->setEnabled(true);
        }
    });
    connect(m_ui->removeSession, &QPushButton::clicked, this,
            &CCacheMirrorDialog::RemoveSelectedSession);
    connect(m_ui->assign, &QComboBox::textActivated, this, &CCacheMirrorDialog::Assign);
    // The signal is clicked, not toggled, so the setChecked calls in Init and SetDefaultChoice do
    // not come back here and write a default. The numbers only tell SetDefaultChoice which button
    // it was.
    connect(m_ui->ask, &QRadioButton::clicked, this, [this] { SetDefaultChoice(1058); });
    connect(m_ui->use, &QRadioButton::clicked, this, [this] { SetDefaultChoice(1059); });
    connect(m_ui->dontMirror, &QRadioButton::clicked, this, [this] { SetDefaultChoice(1067); });
    connect(m_ui->useConfiguration, &QComboBox::textActivated, this, [this](const QString& name) {
        if (m_prefs)
            m_prefs->SetDefaultConfig(name.toStdString());
    });
    // editingFinished comes with Return or the loss of focus, not with setText or clear, so
    // filling the fields from a configuration does not write back into it.
    for (QLineEdit* field : {m_ui->server, m_ui->userName, m_ui->password, m_ui->path})
        connect(field, &QLineEdit::editingFinished, this, [this, field] { StoreField(field); });
    connect(m_ui->ok, &QPushButton::clicked, this, &CCacheMirrorDialog::OnOK);
    connect(m_ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    Init();
}

// The body runs while m_ui is still alive, so the password text is removed from its field before
// the widgets are destroyed.
CCacheMirrorDialog::~CCacheMirrorDialog() {
    m_ui->password->clear();
}

void CCacheMirrorDialog::EnableConfigurationControls(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui->server, m_ui->path, m_ui->userName, m_ui->password, m_ui->rename, m_ui->remove,
             m_ui->removeSession, m_ui->assign})
        control->setEnabled(enabled);
}

// Fills the lists and picks the first configuration to show. The two built-in entries go in and
// the controls are disabled before the null test, so without a copy the dialog is in a defined,
// inactive state.
void CCacheMirrorDialog::Init() {
    InsertSorted(m_ui->configuration, kCreateNew);
    InsertSorted(m_ui->configuration, CCacheMirrorConfig::kWanSessions);
    m_ui->configuration->setCurrentText(CCacheMirrorConfig::kWanSessions);
    m_ui->useConfiguration->setEnabled(false);
    EnableConfigurationControls(false);
    if (!m_prefs)
        return;
    // The same names go into all three lists; the built-in entry that starts Create is added to
    // the first one only.
    NoCaseSet names;
    m_prefs->GetConfigNames(names);
    for (const std::string& name : names) {
        for (QComboBox* list : {m_ui->configuration, m_ui->useConfiguration, m_ui->assign})
            InsertSorted(list, Q(name));
    }
    // The stored default name decides the radio button: empty checks "ask", the WAN name checks
    // "dontMirror", and any other name checks "use" and is selected in the list beside it.
    const std::string defaultName = m_prefs->DefaultName();
    if (defaultName.empty()) {
        m_ui->ask->setChecked(true);
    } else if (defaultName == CCacheMirrorConfig::kWanSessions) {
        m_ui->dontMirror->setChecked(true);
    } else {
        m_ui->use->setChecked(true);
        m_ui->useConfiguration->setCurrentText(Q(defaultName));
        m_ui->useConfiguration->setEnabled(true);
    }
    // Null when there is no default configuration; the fields then stay empty and disabled until
    // the user picks one.
    m_current = m_prefs->GetDefaultConfig();
    if (m_current) {
        m_ui->configuration->setCurrentText(Q(m_current->GetName()));
        Show();
    }
}

// Rebuilds the session list and the fields from m_current. The list is emptied before the null
// test, so no rows of the previous configuration remain when there is nothing to show.
void CCacheMirrorDialog::Show() {
    m_ui->sessions->clear();
    if (!m_current)
        return;
    NoCaseSet labels;
    m_current->GetSessionLabels(labels);
    // The row shows the label with marks; moving and removing act on the
    // label as stored, which the row keeps beside.
    for (const std::string& label : labels) {
        // Giving the list as parent appends the row and makes the list its owner.
        auto* row = new QListWidgetItem(Q(platform::ui::ShownName(label)), m_ui->sessions);
        row->setData(kStoredLabelRole, QByteArray::fromStdString(label));
    }
    // WAN Sessions has no server or logon to edit, so its fields are blank and disabled. Its
    // sessions can still be moved: selecting a row enables the remove and assign controls again.
    if (m_current->IsWanSessions()) {
        for (QLineEdit* field : {m_ui->server, m_ui->userName, m_ui->password, m_ui->path})
            field->clear();
        EnableConfigurationControls(false);
        return;
    }
    m_ui->server->setText(Q(m_current->GetServer()));
    m_ui->userName->setText(Q(m_current->GetUserName()));
    m_ui->password->setText(Q(m_current->GetPassword()));
    m_ui->path->setText(Q(m_current->GetPath()));
    EnableConfigurationControls(true);
}

void CCacheMirrorDialog::OnConfigurationChosen(const QString& name) {
    // What was typed belongs to the configuration shown so far, also when
    // the fields did not lose the focus first.
    StoreFields();
    // Switched only after StoreFields, which writes through m_current; the other way round, the
    // old text would land in the newly chosen configuration.
    m_current = m_prefs ? m_prefs->FindConfig(name.toStdString()) : nullptr;
    if (name == kCreateNew)
        Create();
    else
        Show();
}

// Names are listed once whatever their letter case, so a name that differs
// from another only in case is refused too; so are the two built-in entries.
std::string CCacheMirrorDialog::NameRefusal(const std::string& name,
                                            const std::string& ownName) const {
    if (name == CCacheMirrorConfig::kWanSessions || name == kCreateNew)
        return "\"" + name + "\" is reserved. Please enter another Configuration name.";
    if (m_prefs) {
        for (const auto& config : m_prefs->Configs()) {
            const std::string other = config->GetName();
            // The configuration being renamed is skipped, so "Studio" may become "STUDIO", but
            // that name is refused when another configuration is called "studio". Create passes an
            // empty own name, as it has no entry to skip.
            if (other != ownName && strcasecmp(other.c_str(), name.c_str()) == 0)
                return "A Configuration named \"" + other +
                       "\" already exists. Please enter another Configuration name.";
        }
    }
    return {};
}

// The name dialog calls the lambda on its OK, so a name that comes back from an accepted dialog
// has already passed NameRefusal.
void CCacheMirrorDialog::Create() {
    CConfigurationName ask([this](const std::string& name) { return NameRefusal(name, ""); }, this);
    if (ask.exec() != QDialog::Accepted || !m_prefs)
        return;
    const std::string name = ask.GetName();
    m_current = m_prefs->AddConfig(name);
    if (!m_current)
        return;
    EnableConfigurationControls(true);
    for (QLineEdit* field : {m_ui->server, m_ui->userName, m_ui->password, m_ui->path})
        field->clear();
    // Inserting and selecting from code does not emit textActivated, so OnConfigurationChosen is
    // not entered a second time.
    for (QComboBox* list : {m_ui->configuration, m_ui->assign, m_ui->useConfiguration})
        InsertSorted(list, Q(name));
    m_ui->configuration->setCurrentText(Q(name));
    m_ui->server->setFocus();
    m_ui->sessions->clear();
    // A new configuration has no sessions to remove or assign. These two must follow
    // EnableConfigurationControls above, which switched them on with the rest.
    m_ui->removeSession->setEnabled(false);
    m_ui->assign->setEnabled(false);
}

// Gives m_current a new name in the three lists, in the configuration itself and, where it was the
// default, in the stored default. WAN Sessions cannot be renamed.
void CCacheMirrorDialog::Rename() {
    if (!m_current || m_current->IsWanSessions() || !m_prefs)
        return;
    const std::string oldName = m_current->GetName();
    CConfigurationName ask(
        [this, oldName](const std::string& name) { return NameRefusal(name, oldName); }, this);
    if (ask.exec() != QDialog::Accepted)
        return;
    const QString newName = Q(ask.GetName());
    const int at = m_ui->configuration->currentIndex();
    if (at >= 0)
        m_ui->configuration->removeItem(at);
    m_ui->configuration->setCurrentIndex(InsertSorted(m_ui->configuration, newName));
    // Read before the old entry is removed, because the removal changes the list's current text
    // and the selection could no longer be carried over to the new name.
    const bool wasUsed = m_ui->useConfiguration->currentText() == Q(oldName);
    RemoveText(m_ui->assign, Q(oldName));
    InsertSorted(m_ui->assign, newName);
    RemoveText(m_ui->useConfiguration, Q(oldName));
    const int used = InsertSorted(m_ui->useConfiguration, newName);
    if (wasUsed)
        m_ui->useConfiguration->setCurrentIndex(used);
    // The default is set by name, so it has to be pointed at the new one. The comparison is made
    // before SetName, while the configuration still has its old name.
    const bool wasDefault = m_prefs->DefaultName() == oldName;
    m_current->SetName(newName.toStdString());
    if (wasDefault)
        m_prefs->SetDefaultConfig(newName.toStdString());
}

void CCacheMirrorDialog::Delete() {
    if (!m_current || m_current->IsWanSessions() || !m_prefs)
        return;
    // Copied first: removing the entry below changes the combo box's current text, and
    // RemoveConfig still needs the name.
    const QString name = m_ui->configuration->currentText();
    m_ui->sessions->clear();
    for (QComboBox* list : {m_ui->configuration, m_ui->assign, m_ui->useConfiguration})
        RemoveText(list, name);
    // After a removal the combo box may move to a neighbouring entry; no index is set so that it
    // does not name a configuration whose values are not shown.
    m_ui->configuration->setCurrentIndex(-1);
    EnableConfigurationControls(false);
    for (QLineEdit* field : {m_ui->server, m_ui->userName, m_ui->password, m_ui->path})
        field->clear();
    m_prefs->RemoveConfig(name.toStdString());
    // With no current configuration, StoreField ignores whatever the fields hold until another one
    // is chosen.
    m_current = nullptr;
}

// Takes the selected entry out of the list, selecting the one that took its
// place (or the new last one); empty when none is selected.
std::string CCacheMirrorDialog::TakeSelectedSession() {
    const QList<QListWidgetItem*> selected = m_ui->sessions->selectedItems();
    if (selected.isEmpty())
        return {};
    // The row number and the label are read before the item is deleted. takeItem hands the item
    // over to the caller, hence the delete.
    const int row = m_ui->sessions->row(selected.front());
    const std::string label = selected.front()->data(kStoredLabelRole).toByteArray().toStdString();
    delete m_ui->sessions->takeItem(row);
    const int count = m_ui->sessions->count();
    if (count == 0) {
        m_ui->removeSession->setEnabled(false);
        m_ui->assign->setEnabled(false);
    } else {
        // Of three rows, taking row 1 leaves two and selects row 1, the former row 2; taking row 2
        // also leaves two, so the new last row, 1, is selected.
        const int next = row < count ? row : count - 1;
        m_ui->sessions->setCurrentRow(next);
        m_ui->sessions->item(next)->setSelected(true);
    }
    return label;
}

void CCacheMirrorDialog::RemoveSelectedSession() {
    if (m_ui->sessions->selectedItems().isEmpty())
        return;
    const std::string label = TakeSelectedSession();
    if (!m_current)
        return;
    // FindSession gives 0 when the configuration has no session with that label.
    if (const int32_t session = m_current->FindSession(label); session != 0)
        m_current->RemoveSession(session);
}

// Moves the selected session from the shown configuration to the chosen one. Each refusal comes
// before TakeSelectedSession, so a move that cannot happen, such as one to the same configuration,
// leaves the row in the list.
void CCacheMirrorDialog::Assign(const QString& targetName) {
    if (m_ui->sessions->selectedItems().isEmpty() || !m_current || !m_prefs)
        return;
    const std::shared_ptr<CCacheMirrorConfig> target =
        m_prefs->FindConfig(targetName.toStdString());
    if (!target || target == m_current)
        return;
    const std::string label = TakeSelectedSession();
    // The number is looked up through the source configuration's label, so this has to come before
    // the session is removed there.
    const int32_t session = m_current->FindSession(label);
    m_current->RemoveSession(session);
    target->AddSession(session, label);
}

// Writes one field into m_current. Empty text is passed over and the configuration keeps the value
// it had.
void CCacheMirrorDialog::StoreField(QLineEdit* field) {
    const std::string text = field->text().toStdString();
    if (!m_current || text.empty())
        return;
    if (field == m_ui->server)
        m_current->SetServer(text);
    else if (field == m_ui->userName)
        m_current->SetUserName(text);
    else if (field == m_ui->password)
        m_current->SetPassword(text);
    else if (field == m_ui->path)
        m_current->SetPath(text);
}

void CCacheMirrorDialog::StoreFields() {
    for (QLineEdit* field : {m_ui->server, m_ui->userName, m_ui->password, m_ui->path})
        StoreField(field);
}

void CCacheMirrorDialog::SetDefaultChoice(int button) {
    // setChecked does not emit clicked, so setting all three buttons does not re-enter this
    // method.
    m_ui->ask->setChecked(button == 1058);
    m_ui->use->setChecked(button == 1059);
    m_ui->dontMirror->setChecked(button == 1067);
    if (button == 1059) {
        // With no configuration to choose from, the list stays disabled even though "use" is
        // checked.
        m_ui->useConfiguration->setEnabled(m_ui->useConfiguration->count() > 0);
        return;
    }
    m_ui->useConfiguration->setEnabled(false);
    if (m_prefs)
        m_prefs->SetDefaultConfig(button == 1058 ? "" : CCacheMirrorConfig::kWanSessions);
}

// A join saves its session's mirror while the dialog may be open: a session
// the dialog never showed keeps the choice saved for it, or OK would write
// the copy over it.
void CCacheMirrorDialog::KeepSessionsChosenMeanwhile() {
    // A third load, taken at the moment of OK, compared with m_opened and m_prefs. The caller must
    // have checked that m_prefs is not null.
    const std::shared_ptr<CCacheMirrorPrefs> now = LoadCopy();
    if (!now || !m_opened)
        return;
    for (const auto& config : now->Configs()) {
        NoCaseSet labels;
        config->GetSessionLabels(labels);
        for (const std::string& label : labels) {
            const int32_t session = config->FindSession(label);
            // A session already known at opening follows what the user did here, even if that was
            // to remove it. A session 7 saved under "Studio" since then is in neither copy, so it
            // is added to "Studio" in m_prefs.
            if (m_opened->FindConfigForSession(session) || m_prefs->FindConfigForSession(session))
                continue;
            if (const auto kept = m_prefs->FindConfig(config->GetName()))
                kept->AddSession(session, label);
        }
    }
}

void CCacheMirrorDialog::OnOK() {
    // Catches text typed in a field that has not reported editingFinished yet; it has to be in the
    // copy before Save.
    StoreFields();
    if (m_prefs) {
        KeepSessionsChosenMeanwhile();
        m_prefs->Save();
        // The program's store reads the saved copy on its next use.
        ReleaseCacheMirrorPrefs();
    }
    accept();
}

} // namespace vsm::dialogs
