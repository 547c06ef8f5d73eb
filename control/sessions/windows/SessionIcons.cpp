/*
 * Paints the browsers' small pictures at run time with QPainter, so they need no image files. Each
 * one starts as a transparent square from Blank(), is drawn on, and is then wrapped in a QIcon.
 * Nothing is cached: a second call paints everything again.
 */
#include "control/sessions/windows/SessionIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vsm::sessions {
namespace {

constexpr int kSize = 16;

QPixmap Blank() {
    QPixmap image(kSize, kSize);
    // A new QPixmap has undefined pixels; without this fill the unpainted corners would show them.
    image.fill(Qt::transparent);
    return image;
}

void DrawFolder(QPainter& p, const QColor& colour) {
    p.setPen(colour.darker(160));
    p.setBrush(colour);
    p.drawRect(1, 3, 6, 2);
    p.drawRect(1, 4, 13, 10);
}

void DrawSession(QPainter& p, bool writable, bool empty) {
    const QColor colour = writable ? QColor(70, 130, 210) : QColor(150, 150, 160);
    p.setPen(colour.darker(160));
    // An empty session loses only its body colour; the outline still tells writable from
    // read-only.
    p.setBrush(empty ? QColor(250, 250, 250) : colour);
    p.drawEllipse(1, 1, 13, 13);
    p.setBrush(Qt::white);
    p.drawEllipse(6, 6, 3, 3);
    if (!writable) {
        // A small padlock-free bar: read-only.
        p.setPen(QPen(QColor(200, 40, 40), 2));
        p.drawLine(2, 14, 14, 2);
    }
}

} // namespace

std::vector<QIcon> BrowserImages() {
    std::vector<QIcon> images;
    // The vector position is the image number used by CSessionDlg::IconIndex, so the order must
    // stay. Index 5, for example, gives writable false and empty true: grey outline, near-white
    // body, red bar.
    for (int index = 0; index < 6; ++index) {
        QPixmap image = Blank();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (index == 0)
            DrawFolder(p, QColor(120, 190, 110));
        else if (index == 1)
            DrawFolder(p, QColor(240, 200, 90));
        else
            DrawSession(p, index == 2 || index == 3, index == 3 || index == 5);
        p.end();
        images.emplace_back(image);
    }
    return images;
}

QIcon FavoritesIcon() {
    QPixmap image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath star;
    // Ten points clockwise from the top tip, alternating tips and inner corners; closeSubpath adds
    // the edge from (6, 6) back to (8, 1).
    star.moveTo(8, 1);
    star.lineTo(10, 6);
    star.lineTo(15, 6);
    star.lineTo(11, 9.5);
    star.lineTo(12.5, 15);
    star.lineTo(8, 12);
    star.lineTo(3.5, 15);
    star.lineTo(5, 9.5);
    star.lineTo(1, 6);
    star.lineTo(6, 6);
    star.closeSubpath();
    p.setPen(QColor(170, 120, 0));
    p.setBrush(QColor(250, 200, 40));
    p.drawPath(star);
    p.end();
    return QIcon(image);
}

QIcon RecentIcon() {
    QPixmap image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 60, 70));
    p.setBrush(QColor(245, 245, 250));
    p.drawEllipse(1, 1, 14, 14);
    // Two clock hands from the centre, one straight up and one towards four o'clock.
    p.drawLine(8, 8, 8, 3);
    p.drawLine(8, 8, 12, 10);
    p.end();
    return QIcon(image);
}

} // namespace vsm::sessions
