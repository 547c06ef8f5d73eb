#pragma once

#include "control/dialogs/PreferencesSheet.h"
#include "control/dialogs/PropertyPage.h"

#include <cstdint>
#include <string>

class CPreferences;
class QGroupBox;
class QLineEdit;

// "Network Preferences": the server's host name and port, a page of the
// Preferences sheet and of the Connect dialog's settings. The values go to
// "Server Communications"/"Server FQDN2" and "Server Port" when the sheet's
// OK is pressed.
namespace vsm::shell {

class CNetworkPrefsDlg : public dialogs::CPropertyPage {
    Q_OBJECT
public:
    // Port 0 names no server: a logon would only fail.
    static constexpr int32_t kLowestPort = 1;
    static constexpr int32_t kHighestPort = 32768;

    explicit CNetworkPrefsDlg(CPreferences* preferences, QWidget* parent = nullptr);

    // The port's range check before the sheet closes: false (after the range
    // message) keeps the sheet open with the port selected.
    bool Validate() override;
    // The sheet's OK: stores both values.
    void OnOK() override;
    QString Title() const override;
    void OnUseDefaults();

    QString HostText() const;
    QString PortText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CPreferences* m_preferences;
    QGroupBox* m_group = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
};

// The "Preferences" sheet with only this page, as the Connect dialog's
// settings show it.
class CNetworkPrefsSheet : public dialogs::CPreferencesSheet {
    Q_OBJECT
public:
    explicit CNetworkPrefsSheet(CPreferences* preferences, QWidget* parent = nullptr);
    CNetworkPrefsDlg* Page() const { return m_page; }

private:
    CNetworkPrefsDlg* m_page = nullptr;
};

} // namespace vsm::shell
