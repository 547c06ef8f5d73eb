#pragma once

#include "platform/ui/SXButton.h"

#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

// The buttons that feed the status bar their hover texts: picture buttons
// with hot pictures and blinking, plain push buttons, and the busy
// animation that opens the home page when clicked.
namespace vsm::shell {

class CVCStatusBar;

// Where a status button finds the status bar (null while none).
using StatusBarLookup = std::function<CVCStatusBar*()>;

class CVCStatusButton : public platform::ui::SXButton {
    Q_OBJECT
public:
    static constexpr int kBlinkTimerMs = 200;

    CVCStatusButton(int id, StatusBarLookup statusBar, QWidget* parent = nullptr);

    // Hot picture, then normal one; a null picture is none.
    void SetBitmaps(const QPixmap& hot, const QPixmap& normal);
    void StartBlinking();
    void StopBlinking();
    bool IsBlinking() const { return m_blink.isActive(); }
    // The hover text: the string of the control's number.
    QString HoverText() const;
    // One blink step, as the blink timer gives it.
    void BlinkStep();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Load();
    void Leave();

    int m_id;
    StatusBarLookup m_statusBar;
    QPixmap m_hotPicture;
    QPixmap m_normalPicture;
    bool m_hot = false;
    bool m_blinkPhase = false;
    QTimer m_blink;
};

class CVCStatusSystemButton : public QPushButton {
    Q_OBJECT
public:
    CVCStatusSystemButton(int id, const QString& text, StatusBarLookup statusBar,
                          QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_id;
    StatusBarLookup m_statusBar;
};

// The busy animation: plays its frames in a loop while an action runs.
class CVCStatusAnimateButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 90;

    CVCStatusAnimateButton(StatusBarLookup statusBar, std::vector<QPixmap> frames,
                           QWidget* parent = nullptr);

    void Play();
    // Stops and shows frame 0.
    void Stop();
    // Shows frame 0 without changing whether it plays.
    void ShowFirstFrame();
    int Frame() const { return m_frame; }
    bool Playing() const { return m_timer.isActive(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    StatusBarLookup m_statusBar;
    std::vector<QPixmap> m_frames;
    int m_frame = 0;
    QTimer m_timer;
};

} // namespace vsm::shell
