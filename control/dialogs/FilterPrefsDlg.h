#pragma once

#include "control/dialogs/PropertyPage.h"

#include <memory>

class CPreferences;

namespace Ui {
class FilterPrefsDlg;
}

// The "Filter Preferences" page: which sessions the session browsers show.
// The five choices live in preference section "Filtering" as longs; the
// control services send them with every folder view.
namespace vsm::dialogs {

class CFilterPrefsDlg : public CPropertyPage {
    Q_OBJECT
public:
    // Reads the page's values from preferences (none: the defaults).
    explicit CFilterPrefsDlg(CPreferences* preferences, QWidget* parent = nullptr);
    ~CFilterPrefsDlg() override;

    // Refuses days that are no whole number from 0 to 36500, saying so.
    bool Validate() override;
    // Writes the six values, in the order the page has always written them.
    void OnOK() override;

private:
    void Load();

    std::unique_ptr<Ui::FilterPrefsDlg> m_ui;
    CPreferences* m_preferences;
};

} // namespace vsm::dialogs
