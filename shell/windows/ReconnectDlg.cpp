#include "shell/windows/ReconnectDlg.h"

#include "control/IVsmGluey.h"
#include "foundation/VsmException.h"
#include "ui_ReconnectDlg.h"

namespace vsm::shell {

std::string ReconnectCountdownText(int32_t seconds) {
    std::string text;
    const int32_t minutes = seconds / 60;
    if (minutes > 0)
        text = std::to_string(minutes) + " minute" + (minutes > 1 ? "s" : "") + " ";
    const int32_t rest = seconds % 60;
    text += std::to_string(rest) + " second" + (rest == 1 ? "" : "s");
    return text;
}

CReconnectDlg::CReconnectDlg(int32_t seconds, std::function<IVsmGluey*()> gluey,
                             std::unique_ptr<TickTimer> timer, QWidget* parent)
    : QDialog(parent), m_gluey(std::move(gluey)), m_timer(OrQtTimer(std::move(timer))),
      m_remaining(seconds) {
    Ui::ReconnectDlg ui;
    ui.setupUi(this);
    m_countdown = ui.countdown;
    m_reason = ui.reason;
    connect(ui.reconnectButton, &QPushButton::clicked, this, &CReconnectDlg::OnReconnect);
    connect(ui.logoffButton, &QPushButton::clicked, this, &CReconnectDlg::OnLogoff);
}

CReconnectDlg::~CReconnectDlg() {
    m_timer->Stop();
}

QString CReconnectDlg::CountdownText() const {
    return m_countdown->text();
}

void CReconnectDlg::SetReason(const std::string& reason) {
    m_reason->setText(reason.empty() ? QString()
                                     : "Last attempt: " + QString::fromStdString(reason));
    m_reason->setVisible(!reason.empty());
    // A reason of two lines makes the dialog taller rather than squeezing
    // the countdown.
    adjustSize();
}

QString CReconnectDlg::ReasonText() const {
    return m_reason->text();
}

void CReconnectDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    if (m_remaining <= 0) {
        // Nothing to count down: the next attempt starts at once.
        m_countdown->setText(QString::fromStdString(ReconnectCountdownText(0)));
        QMetaObject::invokeMethod(this, &CReconnectDlg::OnReconnect, Qt::QueuedConnection);
        return;
    }
    ShowNextText();
    m_timer->Start(kTimerMs, [this] { OnTimer(); });
}

void CReconnectDlg::ShowNextText() {
    m_countdown->setText(QString::fromStdString(ReconnectCountdownText(m_remaining)));
    --m_remaining;
}

void CReconnectDlg::OnTimer() {
    if (m_done)
        return;
    if (m_remaining > 0)
        ShowNextText();
    else
        OnReconnect();
}

// The first of the countdown's end, Reconnect and Logoff acts, once; the
// dialog goes whatever the gluey says (a failed reconnect brings it back).
bool CReconnectDlg::Act(const std::function<void(IVsmGluey&)>& act) {
    if (m_done)
        return false;
    m_done = true;
    m_timer->Stop();
    try {
        if (IVsmGluey* gluey = m_gluey ? m_gluey() : nullptr)
            act(*gluey);
    } catch (CVsmException&) {
    }
    return true;
}

void CReconnectDlg::OnReconnect() {
    // A logon that ended while the box counted (the delivery ended, the user
    // logged off) has nothing to reconnect: a reconnect would start one.
    if (Act([](IVsmGluey& gluey) {
            if (gluey.IsLoggedOn())
                gluey.Reconnect();
        }))
        accept();
}

void CReconnectDlg::OnLogoff() {
    if (Act([](IVsmGluey& gluey) { gluey.Logoff(true); }))
        QDialog::reject();
}

// Escape and the close box log off as "Logoff" does.
void CReconnectDlg::reject() {
    OnLogoff();
}

} // namespace vsm::shell
