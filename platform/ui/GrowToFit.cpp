/*
 * Sizes a window to its layout's hint within the free screen area, then shifts it back onto that
 * area. The width is settled first because the height of wrapped text depends on it.
 */
#include "platform/ui/GrowToFit.h"

#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vsm::platform::ui {

void GrowToFit(QWidget& window) {
    if (QLayout* layout = window.layout())
        layout->activate();
    const QScreen* screen = window.screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // What the window system draws around the window takes room too.
    const QSize frame = window.frameGeometry().size() - window.size();
    const int widest = std::max(1, area.width() - frame.width());
    const int tallest = std::max(1, area.height() - frame.height());
    const int width = std::min(std::max(window.width(), window.sizeHint().width()), widest);
    const int wanted =
        window.hasHeightForWidth() ? window.heightForWidth(width) : window.sizeHint().height();
    const int height = std::min(std::max(window.height(), wanted), tallest);
    window.resize(width, height);
    const QPoint at = window.frameGeometry().topLeft();
    // In an area from 0 to 1920, a window 800 wide with its frame at 1500 moves to 1120. The outer
    // max lets the left edge win if both cannot fit.
    const int x =
        std::max(area.left(), std::min(at.x(), area.left() + area.width() - width - frame.width()));
    const int y = std::max(area.top(),
                           std::min(at.y(), area.top() + area.height() - height - frame.height()));
    if (QPoint(x, y) != at)
        window.move(x, y);
}

} // namespace vsm::platform::ui
