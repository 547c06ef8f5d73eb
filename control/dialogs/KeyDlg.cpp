/*
 * Asks for a session's encryption key, either a new one or the existing one, which is checked
 * against a stored check value. An accepted key is remembered in the encrypted preferences or
 * handed over as an unsaved key. The dialog deletes itself when finished, but its message boxes
 * and the Generate dialog run nested event loops in which it can be closed from outside. Such
 * waits therefore go through RunModal, and the code after them continues only if the dialog is
 * still open.
 */
#include "control/dialogs/KeyDlg.h"

#include "control/IVsmControlServices.h"
#include "control/dialogs/GenerateKeyDlg.h"
#include "control/dialogs/SessionKeyRules.h"
#include "persistence/PrefCipher.h"
#include "platform/ui/UiService.h"

#include "ui_KeyDlg.h"

namespace vsm::dialogs {
namespace {

namespace pui = platform::ui;

constexpr int kAllowedWrongKeys = 3;
constexpr const char* kNoAccess = "You must enter the correct key to access an encrypted session.  "
                                  "You will not be allowed to download media for this session.";

} // namespace

// Runs a nested wait and returns whether the dialog is still open afterwards. If it finished
// meanwhile, its deletion was held back, and the outermost wait makes up for it here. deleteLater
// leaves the object alive until control is back in the event loop, so a caller that gets false can
// still return through its own code.
template <typename Wait> bool CKeyDlg::RunModal(Wait&& wait) {
    ++m_modalDepth;
    wait();
    --m_modalDepth;
    if (!m_finished)
        return true;
    if (m_modalDepth == 0)
        deleteLater();
    return false;
}

bool CKeyDlg::Tell(const std::string& text) {
    return RunModal([&text] { pui::uiService().Tell(text, "", pui::BoxIcon::None); });
}

CKeyDlg::CKeyDlg(bool newKey, std::string keyCheckValue, int32_t sessionNumber,
                 std::function<IVsmControlServices*()> services, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::KeyDlg>()), m_newKey(newKey),
      m_checkValue(std::move(keyCheckValue)), m_sessionNumber(sessionNumber),
      m_services(std::move(services)) {
    m_ui->setupUi(this);
    // However it closes (OK, Cancel, abandoned) it goes, and a Generate
    // dialog over it with it; while a wait of its own runs, only after it.
    connect(this, &QDialog::finished, this, [this] {
        m_finished = true;
        // Ends the exec call in OnGenerate, which then finds the dialog finished.
        if (m_generate)
            m_generate->reject();
        if (m_modalDepth == 0)
            deleteLater();
    });
    connect(m_ui->key, &QLineEdit::textChanged, this, &CKeyDlg::UpdateOk);
    connect(m_ui->retyped, &QLineEdit::textChanged, this, &CKeyDlg::UpdateOk);
    connect(m_ui->remember, &QCheckBox::toggled, this, &CKeyDlg::OnRemember);
    connect(m_ui->generate, &QPushButton::clicked, this, &CKeyDlg::OnGenerate);
    connect(m_ui->ok, &QPushButton::clicked, this, &CKeyDlg::OnOK);
    connect(m_ui->cancel, &QPushButton::clicked, this, &CKeyDlg::reject);
    Init();
}

CKeyDlg::~CKeyDlg() {
    m_ui->key->clear();
    m_ui->retyped->clear();
    // Services gives null after Abandon, so an abandoned dialog does not release the wait.
    if (IVsmControlServices* services = Services())
        services->ReleaseEventWait();
}

IVsmControlServices* CKeyDlg::Services() const {
    return m_services && !m_abandoned ? m_services() : nullptr;
}

// The flag is set first, so that nothing run by done still reaches the services. Calling done
// instead of reject skips the questions asked there and leaves the unsaved key untouched.
void CKeyDlg::Abandon() {
    m_abandoned = true;
    done(QDialog::Rejected);
}

void CKeyDlg::Create() {
    // Changing a window flag can hide the window, so show has to follow.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
}

void CKeyDlg::Init() {
    if (m_newKey)
        return;
    // The remembered key is stored under the session number as text, so session 42 uses the name
    // "42".
    const std::string remembered =
        GetEncryptedPref(GetPrefCipher(), std::to_string(m_sessionNumber), "");
    m_remembered = !remembered.empty();
    {
        // Keeps setChecked from running OnRemember, which would move the focus to the retype
        // field.
        const QSignalBlocker block(m_ui->remember);
        if (m_remembered) {
            m_ui->key->setText(QString::fromStdString(remembered));
            m_ui->retyped->setText(QString::fromStdString(remembered));
            m_ui->remember->setChecked(true);
        } else {
            m_ui->retyped->clear();
            m_ui->retyped->hide();
            m_ui->retypeLabel->hide();
        }
    }
    m_ui->generate->hide();
    m_ui->prompt->setText("Please enter the key for this session");
    UpdateOk();
}

bool CKeyDlg::RetypeShown() const {
    // isHidden tells whether the field itself was hidden. isVisible would also be false as long as
    // the dialog is not shown, which is the case during Init.
    return !m_ui->retyped->isHidden();
}

std::string CKeyDlg::Key() const {
    return m_ui->key->text().toStdString();
}

void CKeyDlg::UpdateOk() {
    m_ui->ok->setEnabled(KeyOkEnabled(m_newKey, m_ui->key->text().size(),
                                      m_ui->retyped->text().size(), !RetypeShown()));
}

void CKeyDlg::OnRemember(bool checked) {
    // A new key has to be retyped in either case; for an existing one, only when it is to be
    // remembered.
    if (!m_newKey) {
        if (checked) {
            m_ui->retyped->show();
            m_ui->retypeLabel->show();
            m_ui->retyped->setFocus();
        } else {
            m_ui->retyped->clear();
            m_ui->retyped->hide();
            m_ui->retypeLabel->hide();
        }
    }
    UpdateOk();
}

void CKeyDlg::OnGenerate() {
    // Lives on the stack with this dialog as parent. Deleting the parent during exec would delete
    // it too, which RunModal prevents by delaying the deletion.
    CGenerateKeyDlg generate(this);
    m_generate = &generate;
    int result = QDialog::Rejected;
    const bool open = RunModal([&] { result = generate.exec(); });
    m_generate = nullptr;
    if (!open || result != QDialog::Accepted)
        return;
    const QString key = QString::fromStdString(generate.GetKey());
    m_ui->key->setText(key);
    m_ui->retyped->setText(key);
}

void CKeyDlg::OnOK() {
    const std::string key = Key();
    const std::string sessionName = std::to_string(m_sessionNumber);
    // Without a check value there is nothing to compare with, and the key goes on to the next
    // tests.
    if (!m_checkValue.empty() && KeyCheckValue(key, m_sessionNumber) != m_checkValue) {
        // The count rises after each "wrong key" message. Once it stands at 3, the next wrong key
        // brings the refusal, deletes the remembered key and closes the dialog.
        if (m_wrongKeys >= kAllowedWrongKeys) {
            const bool open = Tell(kNoAccess);
            DeleteEncryptedPref(GetPrefCipher(), sessionName);
            // Only if still open, as a closed dialog has already finished. reject would show the
            // same message again.
            if (open)
                done(QDialog::Rejected);
            return;
        }
        if (Tell("You have entered the wrong key."))
            ++m_wrongKeys;
        return;
    }
    // A hidden retype field is not compared, since the user had no chance to fill it.
    if (RetypeShown() && m_ui->retyped->text() != m_ui->key->text()) {
        Tell("The keys you have entered do not match.  Please try again.");
        return;
    }
    if (const KeyProblem problem = CheckKeyText(key); problem != KeyProblem::None) {
        Tell(KeyProblemText(problem));
        return;
    }
    if (m_ui->remember->isChecked()) {
        SetEncryptedPref(GetPrefCipher(), sessionName, key);
    } else {
        if (!m_newKey && m_remembered)
            DeleteEncryptedPref(GetPrefCipher(), sessionName);
        // The key is shown on purpose: the user must keep it somewhere safe.
        // Closed while the warning was open (abandoned): the key is another
        // question's.
        if ((m_newKey || m_remembered) &&
            !Tell(std::string("Warning: You are responsible for storing your key in a secure "
                              "location.") +
                  "\r\n" + "Media cannot be decrypted without this key: " + "\r\n\r\n" + key))
            return;
        SetUnsavedSessionKey(GetPrefCipher(), key);
    }
    if (m_newKey) {
        // The services get the check value computed from the key, not the key itself.
        if (IVsmControlServices* services = Services())
            services->SetSessionKey(KeyCheckValue(key, m_sessionNumber).c_str());
    }
    done(QDialog::Accepted);
}

// Closes only after the user has been told or asked what cancelling means: no access to an
// encrypted session, or no encryption for a new one. With neither a check value nor a new key it
// closes at once.
void CKeyDlg::reject() {
    if (!m_checkValue.empty()) {
        if (!Tell(kNoAccess))
            return;
    } else if (m_newKey) {
        pui::BoxReply reply = pui::BoxReply::Cancel;
        // Returns both when the dialog was closed during the question and when the answer was not
        // OK; in the second case it stays open.
        if (!RunModal([&reply] {
                reply = pui::uiService().Ask(
                    "If you continue, this session will be unencrypted.  You will not be able "
                    "to encrypt it later.  Do you wish to proceed?",
                    "", pui::BoxChoice::OkCancel, pui::BoxIcon::None);
            }) ||
            reply != pui::BoxReply::Ok)
            return;
    }
    // Set before the dialog finishes, so whoever reacts to finished already finds the cancel mark.
    SetUnsavedSessionKey(GetPrefCipher(), kCancelledKey);
    QDialog::reject();
}

} // namespace vsm::dialogs
