/*
 * Tells the user why a session's cache mirror failed and ends with OK once the cause is dealt
 * with. One button moves the session to WAN Sessions in the program's store and saves it; the
 * other opens the settings dialog, which saves for itself.
 */
#include "control/dialogs/FtpErrorDlg.h"

#include "control/dialogs/CacheMirrorDialog.h"
#include "transport/CacheMirrorPrefs.h"

#include "ui_FtpErrorDlg.h"

namespace vsm::dialogs {
namespace {

constexpr uint32_t kCannotConnect = 0x84140100;
constexpr uint32_t kBadLogon = 0x88040106;
constexpr uint32_t kBadPath = 0x88040114;
// The shown text's limit.
constexpr size_t kMaxMessage = 256;

} // namespace

CFtpErrorDlg::CFtpErrorDlg(int32_t error, int32_t sessionNumber, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::FtpErrorDlg>()), m_error(error),
      m_sessionNumber(sessionNumber) {
    m_ui->setupUi(this);
    // No system menu: one of the two buttons must answer.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_ui->message->setText(QString::fromStdString(MessageFor(m_error)));
    connect(m_ui->dontMirror, &QPushButton::clicked, this, &CFtpErrorDlg::DontMirror);
    connect(m_ui->edit, &QPushButton::clicked, this, &CFtpErrorDlg::Edit);
}

CFtpErrorDlg::~CFtpErrorDlg() = default;

std::string CFtpErrorDlg::MessageFor(int32_t error) {
    std::string text;
    // The codes have their top bit set, so as int32_t they are negative; the cast lets them match
    // the unsigned constants.
    switch (static_cast<uint32_t>(error)) {
    case kCannotConnect:
        text = "Cannot connect to the server specified in your cache mirror settings for this "
               "session.  ";
        break;
    case kBadLogon:
        text = "The cache mirror connection failed due to invalid username and/or password.  ";
        break;
    case kBadPath:
        text = "The ftp transaction failed because the specified pathname does not exist or you "
               "do not have sufficient permissions to access the pathname.  ";
        break;
    default:
        break;
    }
    // Every code gets this sentence, an unknown one nothing else. The two spaces ending the texts
    // above separate them from it.
    text += "Please modify your cache mirror settings for this session and then click OK.";
    if (text.size() > kMaxMessage)
        text.resize(kMaxMessage);
    return text;
}

void CFtpErrorDlg::DontMirror() {
    if (const std::shared_ptr<CCacheMirrorPrefs> prefs = GetCacheMirrorPrefs()) {
        std::string label;
        if (const auto config = prefs->FindConfigForSession(m_sessionNumber)) {
            // The label has to be read before the session is removed. It stays empty when no
            // configuration holds the session.
            label = config->GetSessionLabel(m_sessionNumber);
            config->RemoveSession(m_sessionNumber);
        }
        // A session already in WAN Sessions was removed above and is simply added again.
        if (const auto wan = prefs->FindConfig(CCacheMirrorConfig::kWanSessions))
            wan->AddSession(m_sessionNumber, label);
        // The transfer reads the store back from the preferences as soon as
        // this dialog ends: unsaved, the choice would be lost there.
        prefs->Save();
    }
    accept();
}

void CFtpErrorDlg::Edit() {
    CCacheMirrorDialog settings(this);
    // Cancelling the settings leaves this dialog open, so the user must still choose.
    if (settings.exec() == QDialog::Accepted)
        accept();
}

} // namespace vsm::dialogs
