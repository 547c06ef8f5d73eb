/*
 * Shows property pages as tabs and stores them in two passes. Store first asks each page concerned
 * to validate and calls their OnOK only when none refused, so a refusal on the last page leaves
 * the first unstored as well. The Apply button follows the pages' modified marks through
 * ModifiedChanged, which also turns it off after a store.
 */
#include "control/dialogs/PreferencesSheet.h"

#include "control/dialogs/PropertyPage.h"
#include "platform/ui/ControlIds.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vsm::dialogs {

CPreferencesSheet::CPreferencesSheet(QWidget* parent)
    : QDialog(parent), m_tabs(new QTabWidget(this)) {
    setWindowTitle("Preferences");
    // Every tab's text shows in full.
    m_tabs->setUsesScrollButtons(false);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_apply = buttons->button(QDialogButtonBox::Apply);
    m_apply->setText("Apply");
    m_apply->setEnabled(false);
    platform::ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    platform::ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    platform::ui::setControlId(m_apply, ID_APPLY_NOW);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPreferencesSheet::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &CPreferencesSheet::OnApply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

// The order of the calls is the order of the tabs, of the checks and of storing. The title is read
// once, here, so a later change of it does not reach the tab.
void CPreferencesSheet::AddPage(CPropertyPage* page) {
    m_pages.push_back(page);
    m_tabs->addTab(page, page->Title());
    connect(page, &CPropertyPage::ModifiedChanged, this, &CPreferencesSheet::UpdateApply);
    UpdateApply();
}

bool CPreferencesSheet::Store(bool changedOnly) {
    // The pages are picked once, before the checks, so both passes cover the same ones even if a
    // check alters a page's modified mark.
    std::vector<CPropertyPage*> storing;
    for (CPropertyPage* page : m_pages)
        if (!changedOnly || page->IsModified())
            storing.push_back(page);
    // Each page checks its data while it is shown: its message appears over
    // the page it concerns, and a refusal leaves the user there.
    QWidget* const shown = m_tabs->currentWidget();
    for (CPropertyPage* page : storing) {
        m_tabs->setCurrentWidget(page);
        if (!page->Validate())
            return false;
    }
    // None refused: return to the tab the user was on, since the checks switched through the
    // others.
    m_tabs->setCurrentWidget(shown);
    for (CPropertyPage* page : storing) {
        page->OnOK();
        // This emits ModifiedChanged and so runs UpdateApply: with two changed pages, Apply goes
        // off after the second.
        page->SetModified(false);
    }
    return true;
}

void CPreferencesSheet::OnOK() {
    if (Store(false))
        accept();
}

void CPreferencesSheet::OnApply() {
    Store(true);
}

void CPreferencesSheet::UpdateApply() {
    m_apply->setEnabled(std::any_of(m_pages.begin(), m_pages.end(),
                                    [](const CPropertyPage* page) { return page->IsModified(); }));
}

} // namespace vsm::dialogs
