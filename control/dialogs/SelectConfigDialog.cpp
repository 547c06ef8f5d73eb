/*
 * Lets the user pick a cache-mirror configuration by name and makes it the default on OK. Fill
 * builds the choices from kWanSessions and the names in the preferences store; m_chosen follows
 * the user's picks and is what OnOK stores and GetSelectedName returns.
 */
#include "control/dialogs/SelectConfigDialog.h"

#include "control/dialogs/CacheMirrorDialog.h"
#include "control/dialogs/SortedList.h"
#include "transport/CacheMirrorPrefs.h"

#include "ui_SelectConfigDialog.h"

namespace vsm::dialogs {

CSelectConfigDialog::CSelectConfigDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::SelectConfigDialog>()),
      m_chosen(CCacheMirrorConfig::kWanSessions) {
    m_ui->setupUi(this);
    connect(m_ui->configuration, &QComboBox::textActivated, this,
            [this](const QString& name) { m_chosen = name.toStdString(); });
    connect(m_ui->edit, &QPushButton::clicked, this, &CSelectConfigDialog::Edit);
    connect(m_ui->ok, &QPushButton::clicked, this, &CSelectConfigDialog::OnOK);
    Fill();
}

CSelectConfigDialog::~CSelectConfigDialog() = default;

void CSelectConfigDialog::Fill() {
    m_ui->configuration->clear();
    // Added apart from the store, so there is a choice even when no store exists.
    InsertSorted(m_ui->configuration, CCacheMirrorConfig::kWanSessions);
    if (const std::shared_ptr<CCacheMirrorPrefs> prefs = GetCacheMirrorPrefs()) {
        NoCaseSet names;
        prefs->GetConfigNames(names);
        for (const std::string& name : names)
            InsertSorted(m_ui->configuration, QString::fromStdString(name));
    }
    m_ui->configuration->setCurrentText(CCacheMirrorConfig::kWanSessions);
    // textActivated comes only from a pick by the user, so the selection made here has to be
    // copied by hand.
    m_chosen = CCacheMirrorConfig::kWanSessions;
}

void CSelectConfigDialog::Edit() {
    CCacheMirrorDialog settings(this);
    // A refill puts the choice back to kWanSessions; cancelled settings leave the earlier pick
    // alone.
    if (settings.exec() == QDialog::Accepted)
        Fill();
}

void CSelectConfigDialog::OnOK() {
    if (!m_chosen.empty()) {
        // Without a store nothing is set, yet the dialog still ends as accepted.
        if (const std::shared_ptr<CCacheMirrorPrefs> prefs = GetCacheMirrorPrefs())
            prefs->SetDefaultConfig(m_chosen);
    }
    accept();
}

} // namespace vsm::dialogs
