#include "platform/ui/SpinningArrows.h"

#include <QPainter>
#include <QPalette>

#include <array>
#include <cmath>

namespace vsm::platform::ui {
namespace {

using FrameTable = std::array<std::array<std::array<bool, 16>, 16>, SpinningArrows::kFrames>;

int g_frame = 0;
std::clock_t g_lastStep = 0;
bool g_stepped = false;

// Our own frames: two arcs of a circle with an arrowhead each, opposite one
// another, turned a further eighth in each frame.
const FrameTable& Frames() {
    static const FrameTable table = [] {
        FrameTable frames{};
        constexpr double kPi = 3.14159265358979323846;
        for (int f = 0; f < SpinningArrows::kFrames; ++f) {
            const double turn = f * kPi / 4;
            for (int arrow = 0; arrow < 2; ++arrow) {
                const double start = turn + arrow * kPi;
                // The arc: a quarter and a bit of the circle.
                for (double a = 0; a <= kPi * 0.6; a += 0.05) {
                    const int i = static_cast<int>(std::lround(7.5 + 5.5 * std::cos(start + a)));
                    const int j = static_cast<int>(std::lround(7.5 + 5.5 * std::sin(start + a)));
                    frames[f][i][j] = true;
                }
                // The head at the arc's end: a small triangle pointing along it.
                const double end = start + kPi * 0.6;
                const double cx = 7.5 + 5.5 * std::cos(end);
                const double cy = 7.5 + 5.5 * std::sin(end);
                for (int di = -2; di <= 2; ++di)
                    for (int dj = -2; dj <= 2; ++dj) {
                        const double radial = di * std::cos(end) + dj * std::sin(end);
                        const double along = -di * std::sin(end) + dj * std::cos(end);
                        if (along >= -0.5 && along <= 1.5 && std::abs(radial) <= 2 - along) {
                            const int i = static_cast<int>(std::lround(cx + di));
                            const int j = static_cast<int>(std::lround(cy + dj));
                            if (i >= 0 && i < 16 && j >= 0 && j < 16)
                                frames[f][i][j] = true;
                        }
                    }
            }
        }
        return frames;
    }();
    return table;
}

} // namespace

SpinningArrows::SpinningArrows(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    connect(&m_timer, &QTimer::timeout, this, [this] { repaint(); });
}

void SpinningArrows::Start() {
    show();
    m_timer.start(kStepMs);
}

void SpinningArrows::Stop() {
    hide();
    m_timer.stop();
}

void SpinningArrows::Step() {
    const std::clock_t now = std::clock();
    // Measured from the last step, not the last call: a caller that calls
    // often still gets a step every 250 ms.
    if (!g_stepped) {
        g_stepped = true;
        g_lastStep = now;
        return;
    }
    if ((now - g_lastStep) * 1000 / CLOCKS_PER_SEC > kStepMs) {
        repaint();
        g_lastStep = now;
    }
}

int SpinningArrows::Frame() {
    return g_frame;
}

bool SpinningArrows::Ink(int frame, int i, int j) {
    return Frames()[static_cast<size_t>(frame)][static_cast<size_t>(i)][static_cast<size_t>(j)];
}

void SpinningArrows::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    g_frame = (g_frame + 1) % kFrames;
    painter.setPen(palette().color(QPalette::WindowText));
    // Row j of a frame counts from the bottom: j = 0 is the square's last
    // row, kSize - 1, never the row below it.
    for (int i = 0; i < kSize; ++i)
        for (int j = 0; j < kSize; ++j)
            if (Ink(g_frame, i, j))
                painter.drawPoint(i, kSize - 1 - j);
}

} // namespace vsm::platform::ui
