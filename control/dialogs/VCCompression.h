#pragma once

#include "control/dialogs/PropertyPage.h"

#include <memory>

class IVsmControlServices;
class QComboBox;
class QPushButton;

namespace Ui {
class VCCompression;
}

// The "Compression Preferences" page: the default codec plug-in of the
// standard and of the preview class, and each plug-in's own settings. The
// lists show names; a name turns back into a plug-in through the control
// services' list of every class.
namespace vsm::dialogs {

class CVCCompression : public CPropertyPage {
    Q_OBJECT
public:
    explicit CVCCompression(IVsmControlServices& services, QWidget* parent = nullptr);
    ~CVCCompression() override;

    // Makes the chosen plug-ins the defaults of their classes.
    void OnOK() override;

private:
    void Fill(QComboBox* list, QPushButton* settings, int32_t renderClass);
    void Settings(QComboBox* list, int32_t renderClass);
    void SetDefault(QComboBox* list, int32_t renderClass);

    std::unique_ptr<Ui::VCCompression> m_ui;
    IVsmControlServices& m_services;
};

} // namespace vsm::dialogs
