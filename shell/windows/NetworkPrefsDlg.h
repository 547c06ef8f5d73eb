#pragma once

#include <QDialog>
#include <QWidget>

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

class CNetworkPrefsDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int32_t kLowestPort = 0;
    static constexpr int32_t kHighestPort = 32768;

    explicit CNetworkPrefsDlg(CPreferences* preferences, QWidget* parent = nullptr);

    // The page's data check before the sheet closes: false (after the range
    // message) keeps the sheet open with the port selected.
    bool Validate();
    // The sheet's OK: stores both values.
    void OnOK();
    void OnUseDefaults();
    bool IsModified() const { return m_modified; }

    QString HostText() const;
    QString PortText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CPreferences* m_preferences;
    QGroupBox* m_group = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    bool m_modified = false;
};

// The "Preferences" sheet with only this page and OK and Cancel; true when
// it ended with OK (and the values were stored).
class CNetworkPrefsSheet : public QDialog {
    Q_OBJECT
public:
    explicit CNetworkPrefsSheet(CPreferences* preferences, QWidget* parent = nullptr);
    CNetworkPrefsDlg* Page() const { return m_page; }
    void accept() override;

private:
    CNetworkPrefsDlg* m_page = nullptr;
};

} // namespace vsm::shell
