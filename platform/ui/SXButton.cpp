/*
 * Keeps one picture, either a colour-keyed bitmap or an icon, and paints it with an optional frame
 * and corner marker. Both picture setters scale to the size given and clear the other picture, so
 * painting finds at most one to draw. The position setters and the margin setters flip one shared
 * flag, so the later call decides whether the icon is centred or placed explicitly.
 */
#include "platform/ui/SXButton.h"

#include <QBitmap>
#include <QPainter>

namespace vsm::platform::ui {
namespace {

// The colour the pictures mark as see-through.
const QColor kTransparentKey(0, 255, 0);
constexpr int kMarkerLines = 8;

} // namespace

SXButton::SXButton(QWidget* parent) : QAbstractButton(parent) {}

bool SXButton::SetBitmap(const QPixmap& bitmap, int cx, int cy) {
    // A null picture changes nothing: the one set before stays.
    if (bitmap.isNull())
        return false;
    // The default scaling blends no pixels, so the key colour stays exact and the mask made from
    // it afterwards leaves no greenish rim.
    m_bitmap = bitmap.scaled(cx, cy);
    m_bitmap.setMask(m_bitmap.createMaskFromColor(kTransparentKey, Qt::MaskInColor));
    m_imageSize = QSize(cx, cy);
    m_icon = QPixmap();
    update();
    return true;
}

bool SXButton::SetIcon(const QPixmap& icon, int cx, int cy) {
    if (icon.isNull())
        return false;
    m_icon = icon.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_imageSize = QSize(cx, cy);
    m_bitmap = QPixmap();
    update();
    return true;
}

QPoint SXButton::SetImagePos(QPoint position) {
    m_automaticLayout = false;
    return std::exchange(m_imagePos, position);
}

QPoint SXButton::SetTextPos(QPoint position) {
    m_automaticLayout = false;
    return std::exchange(m_textPos, position);
}

int SXButton::SetImageMargin(int margin) {
    m_automaticLayout = true;
    return std::exchange(m_imageMargin, margin);
}

int SXButton::SetTextMargin(int margin) {
    m_automaticLayout = true;
    return std::exchange(m_textMargin, margin);
}

void SXButton::SetMarkerColor(const QColor& color) {
    m_marker = true;
    m_markerColor = color;
    update();
}

bool SXButton::SetDefault(bool isDefault) {
    const bool old = std::exchange(m_defaultFrame, isDefault);
    update();
    return old;
}

QPoint SXButton::ImageOffset() const {
    return isDown() && !m_icon.isNull() ? QPoint(1, 1) : QPoint(0, 0);
}

void SXButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect area = rect();
    const QPoint pressed = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    if (m_defaultFrame) {
        painter.setPen(Qt::black);
        // The outline drawn reaches one pixel past the rectangle's width and height, hence the -1;
        // the area then shrinks so that the marker starts inside the frame.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(1, 1, -1, -1);
    }
    if (m_marker) {
        painter.setPen(m_markerColor);
        // Eight lines from 8 pixels down to 1 fill a triangle in the top-left corner.
        for (int line = 0; line < kMarkerLines; ++line) {
            const QPoint start = area.topLeft() + QPoint(1, 1 + line) + pressed;
            painter.drawLine(start, start + QPoint(kMarkerLines - line - 1, 0));
        }
    }
    if (!m_icon.isNull()) {
        QPoint at;
        if (m_automaticLayout) {
            at = area.center() - QPoint(m_imageSize.width() / 2, m_imageSize.height() / 2);
        } else {
            // -1 centres the icon on that axis: an area 100 wide and an icon 32 wide give x = 34.
            at.setX(m_imagePos.x() == -1 ? (area.width() - m_imageSize.width()) / 2
                                         : m_imagePos.x());
            at.setY(m_imagePos.y() == -1 ? (area.height() - m_imageSize.height()) / 2
                                         : m_imagePos.y());
        }
        painter.drawPixmap(at + pressed, m_icon);
    }
    if (!m_bitmap.isNull())
        painter.drawPixmap(area.topLeft(), m_bitmap);
}

} // namespace vsm::platform::ui
