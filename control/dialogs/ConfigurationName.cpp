/*
 * Takes a configuration name and lets the caller's refusal function judge it. The name becomes
 * readable through GetName only once it has passed, so a cancelled dialog leaves it empty.
 */
#include "control/dialogs/ConfigurationName.h"

#include "platform/ui/UiService.h"

#include "ui_ConfigurationName.h"

namespace vsm::dialogs {

namespace pui = platform::ui;

CConfigurationName::CConfigurationName(Refusal refusal, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ConfigurationName>()),
      m_refusal(std::move(refusal)) {
    m_ui->setupUi(this);
    m_ui->name->setFocus();
    connect(m_ui->ok, &QPushButton::clicked, this, &CConfigurationName::OnOK);
    connect(m_ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CConfigurationName::~CConfigurationName() = default;

void CConfigurationName::OnOK() {
    const std::string name = m_ui->name->text().toStdString();
    if (name.empty()) {
        pui::uiService().Tell("Please enter a Configuration name.", "", pui::BoxIcon::None);
        return;
    }
    // Without a refusal function any name that is not empty is taken. Otherwise the returned text
    // is both verdict and message.
    if (const std::string refused = m_refusal ? m_refusal(name) : std::string(); !refused.empty()) {
        pui::uiService().Tell(refused, "", pui::BoxIcon::None);
        return;
    }
    m_name = name;
    accept();
}

} // namespace vsm::dialogs
