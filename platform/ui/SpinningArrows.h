#pragma once

#include <QTimer>
#include <QWidget>

#include <ctime>

// A 16 x 16 busy indicator: two arrows chasing each other round a circle,
// one eighth further on each paint. The frame number is shared by every
// indicator of the process, so each paint of any of them moves them all.
namespace vsm::platform::ui {

class SpinningArrows : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrames = 8;
    static constexpr int kSize = 16;
    static constexpr int kStepMs = 250;

    explicit SpinningArrows(QWidget* parent = nullptr);

    // Shows the indicator and steps it every 250 ms; Stop hides it.
    void Start();
    void Stop();
    bool Running() const { return m_timer.isActive(); }
    // For a caller that loops instead of running the event loop: repaints when
    // more than 250 ms of processor time passed since the last step.
    void Step();

    // The shared frame number, 0 to 7.
    static int Frame();
    // Whether frame f sets pixel (i, j); i and j from 0 to 15.
    static bool Ink(int frame, int i, int j);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
};

} // namespace vsm::platform::ui
