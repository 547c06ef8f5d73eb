/*
 * Paints the program's small pictures in code, so no image files are loaded for them. Each public
 * function builds new pixmaps of fixed pixel size on every call, and the helpers above them draw
 * the shapes that several pictures share. As with any QPixmap, the application object must exist
 * before they are called. MenuCommands and MenuStrip belong together: the order of the one gives
 * the meaning of the cells in the other.
 */
#include "shell/windows/Pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vsm::shell::pictures {
namespace {

const QColor kInk(42, 31, 85);
const QColor kAccent(240, 160, 40);
const QColor kMaskGray(192, 192, 192);

// The size is in pixels, not points, so the lettering keeps its proportion to pictures of fixed
// size whatever the screen's resolution.
QFont SmallBold(int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

void DrawFolder(QPainter& p, const QRect& r, const QColor& color) {
    p.setPen(color.darker(160));
    p.setBrush(color);
    // An outline drawn with drawRect reaches one pixel beyond the rectangle's width and height. In
    // a 16 by 15 cell this one covers columns 1 to 14 and rows 4 to 13, which leaves a free pixel
    // at the sides and the bottom.
    p.drawRect(r.adjusted(1, 4, -2, -2));
    p.drawRect(QRect(r.left() + 1, r.top() + 2, 6, 2));
}

void DrawDisc(QPainter& p, const QRect& r, const QColor& color) {
    p.setPen(color.darker(170));
    p.setBrush(color);
    // The uneven margins make the disc round in a 16 by 15 cell: 16 - 1 - 3 and 15 - 1 - 2 are
    // both 12.
    p.drawEllipse(r.adjusted(1, 1, -3, -2));
    p.setBrush(Qt::white);
    p.drawEllipse(r.center() + QPoint(-1, -1), 2, 2);
}

void DrawLock(QPainter& p, const QRect& r) {
    p.setPen(QColor(90, 70, 0));
    p.setBrush(QColor(250, 210, 60));
    p.drawRect(r.right() - 7, r.bottom() - 6, 6, 5);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
    // the upper half of the ellipse: the shackle.
    p.drawArc(r.right() - 7, r.bottom() - 10, 6, 8, 0, 180 * 16);
}

void DrawReadOnlyBar(QPainter& p, const QRect& r) {
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawLine(r.left() + 2, r.bottom() - 1, r.left() + 8, r.bottom() - 1);
}

} // namespace

QPixmap ButtonPicture(const QString& text, ButtonLook look) {
    QPixmap picture(54, 39);
    QPainter p(&picture);
    QLinearGradient fill(0, 0, 0, 39);
    // Hot and Blink share the lighter background; the accent colour tells them apart, as letters
    // for Hot and as a bar at the top for Blink.
    const bool lit = look == ButtonLook::Hot || look == ButtonLook::Blink;
    fill.setColorAt(0, lit ? QColor(92, 78, 160) : QColor(70, 58, 128));
    fill.setColorAt(1, lit ? QColor(60, 46, 120) : kInk);
    p.fillRect(picture.rect(), fill);
    p.setPen(QColor(20, 14, 50));
    p.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    if (look == ButtonLook::Blink)
        p.fillRect(QRect(3, 3, 48, 4), kAccent);
    // The largest lettering whose every word fits the button.
    int pixels = 9;
    // Sizes 9, 8 and 7 are measured; if a word is too wide even at 7, the loop ends with 6, which
    // is used unmeasured. The limit of 54 - 4 = 50 pixels is the width of the rectangle the text
    // is drawn in below.
    for (; pixels > 6; --pixels) {
        const QFontMetrics metrics(SmallBold(pixels));
        bool fits = true;
        for (const QString& word : text.split(' '))
            fits = fits && metrics.horizontalAdvance(word) <= picture.width() - 4;
        if (fits)
            break;
    }
    p.setFont(SmallBold(pixels));
    QColor letters = look == ButtonLook::Disabled ? QColor(140, 132, 170) : QColor(242, 241, 244);
    if (look == ButtonLook::Hot)
        letters = kAccent;
    p.setPen(letters);
    p.drawText(picture.rect().adjusted(2, 6, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, text);
    return picture;
}

QPixmap Logo() {
    QPixmap logo(81, 39);
    QPainter p(&logo);
    QLinearGradient fill(0, 0, 81, 0);
    fill.setColorAt(0, kInk);
    fill.setColorAt(1, QColor(90, 60, 140));
    p.fillRect(logo.rect(), fill);
    p.setRenderHint(QPainter::Antialiasing);
    // A stylised sound wave under the name.
    QPainterPath wave;
    wave.moveTo(4, 31);
    // A sine under a bell curve centred on x = 40: the swing is up to 4 pixels in the middle and
    // under half a pixel at the ends, since exp(-1296 / 600) is about 0.12 at x = 4. It stays
    // between rows 27 and 35, clear of the name above.
    for (int x = 4; x <= 77; ++x)
        wave.lineTo(x, 31 + 4 * std::sin((x - 4) / 5.0) * std::exp(-(x - 40) * (x - 40) / 600.0));
    p.setPen(QPen(kAccent, 1.5));
    p.drawPath(wave);
    p.setFont(SmallBold(14));
    p.setPen(QColor(242, 241, 244));
    p.drawText(QRect(0, 2, 81, 22), Qt::AlignCenter, "Vesmar");
    return logo;
}

std::vector<QPixmap> AnimationFrames() {
    std::vector<QPixmap> frames;
    constexpr int kFrameCount = 12;
    for (int f = 0; f < kFrameCount; ++f) {
        QPixmap frame(29, 29);
        frame.fill(QColor(240, 240, 240));
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(250, 250, 255));
        p.drawEllipse(QRectF(2, 2, 25, 25));
        // Eight dots round the circle; the lit one travels.
        for (int dot = 0; dot < 8; ++dot) {
            const double angle = dot * M_PI / 4;
            const QPointF centre(14.5 + 8 * std::cos(angle), 14.5 + 8 * std::sin(angle));
            // Frame 0 has no lit dot. Frames 1 to 7 light the dot of their own number, frame 8
            // lights dot 0 and frames 9 to 11 light dots 1 to 3. As y grows downwards, the light
            // travels clockwise from the right.
            const bool lit = f > 0 && dot == f % 8;
            p.setPen(Qt::NoPen);
            p.setBrush(lit ? kAccent : QColor(150, 140, 190));
            p.drawEllipse(centre, lit ? 3.0 : 2.0, lit ? 3.0 : 2.0);
        }
        frames.push_back(frame);
    }
    return frames;
}

// The 0 of the separator has no cell in MenuStrip, so the 14 entries go with 13 images and those
// after the separator are one cell lower than their position: Help Topics is entry 9 but cell 8. A
// command added here needs its picture at the matching place there.
std::vector<uint16_t> MenuCommands() {
    // Connect, Log Chat, Preferences, Undo, Cut, Copy, Paste, Set Font,
    // a separator, Help Topics, About, Create, Load, Edit Permissions.
    return {32773, 32790, 32792, 57643, 57635, 57634, 57637,
            32787, 0,     57667, 57664, 32796, 32797, 32798};
}

QPixmap MenuStrip() {
    const int images = 13;
    QPixmap strip(16 * images, 15);
    strip.fill(kMaskGray);
    // One painter serves all cells, so pen, brush and font carry over from one cell to the next
    // until they are set again; moving a block can change how others look.
    QPainter p(&strip);
    const auto cell = [](int i) { return QRect(16 * i, 0, 16, 15); };
    // Connect: a plug.
    p.setPen(QColor(30, 30, 30));
    p.setBrush(QColor(60, 160, 60));
    p.drawRect(cell(0).adjusted(4, 4, -7, -5));
    p.drawLine(cell(0).left() + 9, 7, cell(0).left() + 14, 7);
    // Log Chat: a page with lines.
    p.setBrush(Qt::white);
    p.drawRect(cell(1).adjusted(3, 1, -4, -1));
    for (int y = 4; y < 13; y += 3)
        p.drawLine(cell(1).left() + 5, y, cell(1).left() + 10, y);
    // Preferences: a gear-like square.
    p.setBrush(QColor(120, 120, 140));
    p.drawEllipse(cell(2).adjusted(3, 2, -4, -3));
    // The hole is painted in the strip's background colour, so it looks the same as the area round
    // the picture.
    p.setBrush(kMaskGray);
    p.drawEllipse(cell(2).center(), 2, 2);
    // Undo: a curved arrow.
    p.setPen(QPen(QColor(30, 60, 160), 2));
    p.drawArc(cell(3).adjusted(3, 3, -3, -2), 0, 200 * 16);
    // Cut: scissors.
    p.setPen(QColor(30, 30, 30));
    p.drawLine(cell(4).left() + 4, 2, cell(4).left() + 11, 10);
    p.drawLine(cell(4).left() + 11, 2, cell(4).left() + 4, 10);
    // The brush is still the background gray set for the Preferences picture, which makes the
    // finger holes look open.
    p.drawEllipse(QPoint(cell(4).left() + 4, 12), 2, 2);
    p.drawEllipse(QPoint(cell(4).left() + 11, 12), 2, 2);
    // Copy: two pages.
    p.setPen(QColor(30, 30, 30));
    p.setBrush(Qt::white);
    p.drawRect(cell(5).adjusted(2, 1, -6, -4));
    p.drawRect(cell(5).adjusted(6, 4, -2, -1));
    // Paste: a board with a page.
    p.setBrush(QColor(160, 110, 60));
    p.drawRect(cell(6).adjusted(2, 2, -4, -1));
    p.setBrush(Qt::white);
    p.drawRect(cell(6).adjusted(6, 5, -1, -1));
    // Set Font: the letter A.
    p.setFont(SmallBold(13));
    // The bold font set for this letter also draws the question mark, the i and the plus sign
    // further down.
    p.setPen(QColor(30, 30, 30));
    p.drawText(cell(7), Qt::AlignCenter, "A");
    // Help: a question mark.
    p.setBrush(QColor(30, 90, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(cell(8).adjusted(1, 0, -2, -1));
    p.setPen(Qt::white);
    p.drawText(cell(8), Qt::AlignCenter, "?");
    // About: an i.
    p.setBrush(kInk);
    p.setPen(Qt::NoPen);
    p.drawEllipse(cell(9).adjusted(1, 0, -2, -1));
    p.setPen(Qt::white);
    p.drawText(cell(9), Qt::AlignCenter, "i");
    // Create, load, edit permissions: a disc with a star, a folder, a key.
    DrawDisc(p, cell(10), QColor(90, 140, 220));
    p.setPen(QColor(250, 200, 0));
    p.drawText(cell(10).adjusted(8, -4, 0, 0), Qt::AlignCenter, "+");
    DrawFolder(p, cell(11), QColor(240, 200, 90));
    p.setPen(QPen(QColor(120, 90, 20), 2));
    // DrawFolder left its yellow brush in the painter, and that fills the head of the key.
    p.drawEllipse(QPoint(cell(12).left() + 5, 7), 3, 3);
    p.drawLine(cell(12).left() + 8, 7, cell(12).left() + 14, 7);
    return strip;
}

// The position in the list is the meaning: 0 folder, 1 read-only folder, 2 disc, 3 encrypted disc,
// 4 read-only disc, 5 disc both read-only and encrypted. The bar sits at the lower left and the
// lock at the lower right, so image 5 can show both.
std::vector<QPixmap> EntryImages() {
    std::vector<QPixmap> images;
    for (int index = 0; index < 6; ++index) {
        QPixmap image(16, 15);
        image.fill(Qt::transparent);
        QPainter p(&image);
        const QRect r = image.rect();
        if (index < 2)
            DrawFolder(p, r, QColor(240, 200, 90));
        else
            DrawDisc(p, r, QColor(90, 140, 220));
        const bool readOnly = index == 1 || index == 4 || index == 5;
        const bool encrypted = index == 3 || index == 5;
        if (readOnly)
            DrawReadOnlyBar(p, r);
        if (encrypted)
            DrawLock(p, r);
        images.push_back(image);
    }
    return images;
}

QPixmap AboutStrip() {
    QPixmap strip(640, 24);
    strip.fill(QColor(42, 31, 85));
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(SmallBold(12));
    p.setPen(QColor(242, 241, 244));
    // QString reads the literal as UTF-8, so the notes come out right only if the compiler encodes
    // narrow strings that way.
    p.drawText(strip.rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               "Share one music project with musicians anywhere   \u266A   post   \u266A   "
               "download   \u266A   chat   \u266A   deliver");
    return strip;
}

QPixmap AppIcon() {
    QPixmap icon(32, 32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kInk);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(icon.rect().adjusted(1, 1, -1, -1), 6, 6);
    p.setPen(QPen(kAccent, 3));
    // The two strokes meet at (16, 24) and form a V.
    p.drawLine(8, 9, 16, 24);
    p.drawLine(16, 24, 24, 9);
    return icon;
}

} // namespace vsm::shell::pictures
