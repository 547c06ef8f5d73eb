#pragma once

#include "delivery/controller/IDelivStatusWindow.h"
#include "platform/window/WindowTypes.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class IDelivStatusHost;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vsm::platform {
struct CopyData;
}
namespace vsm::platform::ui {
class MacProgressCtrl;
class SpinningArrows;
} // namespace vsm::platform::ui

// The delivery status window, "Delivery Status": the status text, a progress
// bar with busy arrows, the delivery's summary behind the Details button, and
// Pause and Cancel, whose texts the controller changes as the delivery ends
// ("Close", "Quit", "OK"). A modeless top-level window with a task-bar
// button; it deletes itself once closed, and while it is the program's window
// a second start hands its host or file to it.
class CDelivStatusWindowWin final : public QDialog, public IDelivStatusWindow {
    Q_OBJECT
public:
    // The key its rectangle is kept under.
    static constexpr int16_t kWindowStateKey = 17491;
    // How much the Details button adds to the window.
    static constexpr int kDetailsHeight = 159;
    // The longest status text the window takes, in bytes.
    static constexpr size_t kMaxStatusText = 255;

    // Shows itself. The host lives as long as the window.
    explicit CDelivStatusWindowWin(IDelivStatusHost& host);
    ~CDelivStatusWindowWin() override;

    void SetStatusText(const std::string& text) override;
    void SetBusy(bool busy) override;
    void EnablePause(bool enable) override;
    void ShowPause(bool show) override;
    void SetPauseText(const std::string& text) override;
    void EnableCancel(bool enable) override;
    void SetCancelText(const std::string& text) override;
    void SetProgress(int32_t percent) override;
    bool IsProgressBusy() override;
    void EnableProgress(bool enable) override;
    void ShowProgress(bool show) override;
    void SetDetailsText(const std::string& text) override;
    bool RequestClose(bool force) override;
    void ShowReconnecting() override;
    void HideReconnecting() override;

    // The program ends: the window saves its place and goes, then the loop
    // ends.
    void CloseForShutdown();
    // Pause (or Resume) and Cancel pressed from outside the window (a
    // signal), run from the window's loop once the caller returned, since
    // Cancel's question runs a loop of its own. False when the delivery has
    // ended or the button is not offered: then they would close the window,
    // not act on the delivery. Cancel pressed while its question is up is
    // taken by that question, not asked again.
    bool PressPause();
    bool PressCancel();
    // A second start's block; 1 when taken, 0 for an unknown tag. Answered
    // at once: what it asks or opens follows from the window's own loop.
    vsm::platform::MessageResult OnCopyData(const vsm::platform::CopyData& block);

    bool DetailsShown() const { return m_detailsShown; }
    QString StatusText() const { return m_statusText; }
    // The platform window a second start finds by the title.
    vsm::platform::WindowHandle Handle() const { return m_window; }

    // The event that carries a status text to the window.
    static int StatusTextEventType();

protected:
    bool event(QEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs a hand-over's step from the window's loop, once it is answered.
    void AfterHandOver(std::function<void()> step);
    // A handed-over file: the user may abandon the running delivery for it.
    void OpenHandedOverFile(const std::string& path);
    void OnDetails();
    void OnPause();
    void OnCancel();
    void ShowStatusText(const QString& text);
    // Gives the status text the rows it wraps onto, the label's own at the
    // least, moving what lies below it.
    void FitStatusText();
    // Saves the place and goes: hidden and no longer the status window at
    // once, deleted once the present event is done.
    void Destroy();

    IDelivStatusHost& m_host;
    vsm::platform::ui::SpinningArrows* m_busyArrows = nullptr;
    QLabel* m_logo = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_detailsButton = nullptr;
    QPushButton* m_saveSummary = nullptr;
    QLabel* m_reconnecting = nullptr;
    QPlainTextEdit* m_details = nullptr;
    vsm::platform::ui::MacProgressCtrl* m_progress = nullptr;
    QGroupBox* m_group = nullptr;
    QLabel* m_statusLabel = nullptr;
    int m_statusLabelHeight = 0;
    bool m_offerSummary = false;
    // Cancel's question waits for its answer.
    bool m_askingCancel = false;
    // The Connect dialog's page the window's end brings back: the Receive
    // Delivery page after a receive, the logon page otherwise.
    int32_t m_connectPage = 0;
    bool m_detailsShown = true;
    bool m_destroyed = false;
    std::string m_deliveryName;
    QString m_statusText;
    // The most progress shown, and what a reconnect holds shown until the
    // new count reaches it; -1 for none.
    int32_t m_mostPercent = -1;
    int32_t m_heldPercent = -1;
    // What the pause covered, shown again on resuming.
    QString m_textBeforePause;
    vsm::platform::WindowHandle m_window = 0;
};

// The status window, made and shown unless one is there; the present one
// either way.
IDelivStatusWindow* CreateDelivStatusWindow(IDelivStatusHost& host);
