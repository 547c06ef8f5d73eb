#include "control/dialogs/PropertyPage.h"

namespace vsm::dialogs {

CPropertyPage::CPropertyPage(QWidget* parent) : QWidget(parent) {}

CPropertyPage::~CPropertyPage() = default;

void CPropertyPage::OnOK() {}

QString CPropertyPage::Title() const {
    return windowTitle();
}

} // namespace vsm::dialogs
