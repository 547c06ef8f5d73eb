#include "control/dialogs/PreferencesSheet.h"

#include "control/dialogs/PropertyPage.h"
#include "platform/ui/ControlIds.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vsm::dialogs {

CPreferencesSheet::CPreferencesSheet(QWidget* parent)
    : QDialog(parent), m_tabs(new QTabWidget(this)) {
    setWindowTitle("Preferences");
    // Every tab's text shows in full.
    m_tabs->setUsesScrollButtons(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    platform::ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    platform::ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPreferencesSheet::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

void CPreferencesSheet::AddPage(CPropertyPage* page) {
    m_pages.push_back(page);
    m_tabs->addTab(page, page->Title());
}

void CPreferencesSheet::OnOK() {
    // Each page checks its data while it is shown: its message appears over
    // the page it concerns, and a refusal leaves the user there.
    QWidget* const shown = m_tabs->currentWidget();
    for (CPropertyPage* page : m_pages) {
        m_tabs->setCurrentWidget(page);
        if (!page->Validate())
            return;
    }
    m_tabs->setCurrentWidget(shown);
    for (CPropertyPage* page : m_pages)
        page->OnOK();
    accept();
}

} // namespace vsm::dialogs
