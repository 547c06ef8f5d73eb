/*
 * Gives pages their defaults: a check that passes, nothing to store, and the window title as the
 * tab's text.
 */
#include "control/dialogs/PropertyPage.h"

namespace vsm::dialogs {

CPropertyPage::CPropertyPage(QWidget* parent) : QWidget(parent) {}

CPropertyPage::~CPropertyPage() = default;

bool CPropertyPage::Validate() {
    return true;
}

void CPropertyPage::OnOK() {}

QString CPropertyPage::Title() const {
    return windowTitle();
}

} // namespace vsm::dialogs
