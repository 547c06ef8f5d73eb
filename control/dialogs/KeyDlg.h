#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class IVsmControlServices;

namespace Ui {
class KeyDlg;
}

// "Enter Key": asks for the key of an encrypted session being joined (given
// the session's key check value), or for a new key of a session being
// created. Modeless and on top; it deletes itself when it closes, and its
// destruction lets the thread that waits for the answer go on.
//
// What it leaves: accepted and remembered, the key in the encrypted
// preferences under the session number; accepted, not remembered, the key
// as the process's session key; cancelled, "CANCEL" as the session key; a
// fourth wrong key, nothing, and the remembered key deleted.
namespace vsm::dialogs {

class CKeyDlg : public QDialog {
    Q_OBJECT
public:
    // services: the control services of the moment (null once gone).
    CKeyDlg(bool newKey, std::string keyCheckValue, int32_t sessionNumber,
            std::function<IVsmControlServices*()> services, QWidget* parent = nullptr);
    // Releases the control services' wait.
    ~CKeyDlg() override;

    // Shows the dialog modeless and on top.
    void Create();

    void reject() override;

    // The question it was asked for is gone (a log-off answered it): closes
    // without storing a key and without ending a later question's wait.
    void Abandon();

private:
    void Init();
    void UpdateOk();
    void OnRemember(bool checked);
    void OnGenerate();
    void OnOK();
    bool RetypeShown() const;
    std::string Key() const;
    IVsmControlServices* Services() const;
    // Runs a wait that runs events (a box, the Generate dialog): a close
    // that comes meanwhile deletes the dialog only after it. False when the
    // dialog closed meanwhile: the caller then acts on nothing.
    template <typename Wait> bool RunModal(Wait&& wait);
    // A box with OK; false when the dialog closed while it was open.
    bool Tell(const std::string& text);

    std::unique_ptr<Ui::KeyDlg> m_ui;
    bool m_newKey;
    std::string m_checkValue;
    int32_t m_sessionNumber;
    std::function<IVsmControlServices*()> m_services;
    int m_wrongKeys = 0;
    // A key was remembered for the session when the dialog opened.
    bool m_remembered = false;
    bool m_abandoned = false;
    // Closed, and to be deleted once no wait of RunModal runs.
    bool m_finished = false;
    int m_modalDepth = 0;
    QPointer<QDialog> m_generate;
};

} // namespace vsm::dialogs
