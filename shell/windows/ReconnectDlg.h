#pragma once

#include "shell/windows/TickTimer.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IVsmGluey;
class QLabel;

// "Reconnect Failed": after a failed attempt to restore the lost connection,
// counts down to the next attempt once a second and reconnects when it
// reaches 0; "Reconnect" tries at once, "Logoff" gives up and logs off.
namespace vsm::shell {

// "1 minute 30 seconds", "1 minute 0 seconds", "1 second", "0 seconds".
std::string ReconnectCountdownText(int32_t seconds);

class CReconnectDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 1000;

    // gluey: the object of the application's mode (the control services in
    // collaboration, else the delivery controller), asked when used.
    CReconnectDlg(int32_t seconds, std::function<IVsmGluey*()> gluey,
                  std::unique_ptr<TickTimer> timer = nullptr, QWidget* parent = nullptr);
    ~CReconnectDlg() override;

    QString CountdownText() const;
    // Why the last attempt failed, shown under the countdown; hidden when
    // empty.
    void SetReason(const std::string& reason);
    QString ReasonText() const;
    int32_t Remaining() const { return m_remaining; }
    // One timer tick.
    void OnTimer();
    void OnReconnect();
    void OnLogoff();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void ShowNextText();
    bool Act(const std::function<void(IVsmGluey&)>& act);

    std::function<IVsmGluey*()> m_gluey;
    std::unique_ptr<TickTimer> m_timer;
    int32_t m_remaining;
    bool m_started = false;
    bool m_done = false;
    QLabel* m_countdown = nullptr;
    QLabel* m_reason = nullptr;
};

} // namespace vsm::shell
