#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>

#include <memory>

namespace Ui {
class AboutDlg;
}

// The About box: the product's version over a strip that scrolls to the left
// in a loop. A click closes it; dragging with the right button moves it. With
// Control held, a double click on the strip makes it faster and a right click
// slower.
namespace vsm::shell {

class CScrollingBitmap : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialIntervalMs = 60;
    static constexpr int kFastestIntervalMs = 20;

    explicit CScrollingBitmap(QWidget* parent = nullptr);

    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return m_picture; }
    int Interval() const { return m_interval; }

signals:
    // The strip wants the box's timer at a new interval.
    void intervalChanged(int milliseconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    int m_interval = kInitialIntervalMs;
};

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 20;
    static constexpr int kStripBottomGap = 7;

    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // One tick of the scrolling timer.
    void Step();
    int StripX() const;
    int TimerInterval() const;
    CScrollingBitmap* Strip() const;

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RestartTimer(int milliseconds);
    void PlaceStrip(int x);

    std::unique_ptr<Ui::AboutDlg> m_ui;
    int m_timerId = 0;
    int m_interval = kTimerMs;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace vsm::shell
