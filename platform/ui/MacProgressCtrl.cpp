/*
 * Paints a progress bar, either as a bevelled bar filled in proportion to a position or as moving
 * diagonal stripes when no amount is known. The setters store state and ask for a paint;
 * paintEvent gets the filled area from BarRect and draws it in shades derived from one base
 * colour. In the indeterminate mode a single-shot timer drives Step, which advances the phase,
 * paints and starts the timer again.
 */
#include "platform/ui/MacProgressCtrl.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace vsm::platform::ui {
namespace {

constexpr int kStripeSpacing = 19;

// Channels stop at 255, as QColor takes none beyond it; a light base therefore gives shades that
// are closer together.
QColor Lighten(const QColor& color, int by) {
    return QColor(std::min(255, color.red() + by), std::min(255, color.green() + by),
                  std::min(255, color.blue() + by));
}

QColor Darken(const QColor& color, int by) {
    return QColor(std::max(0, color.red() - by), std::max(0, color.green() - by),
                  std::max(0, color.blue() - by));
}

QColor Mean(const QColor& a, const QColor& b) {
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

MacProgressCtrl::MacProgressCtrl(QWidget* parent) : QWidget(parent) {
    // Single shot, because Step restarts it after painting: a slow paint delays the next step and
    // ticks do not pile up.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MacProgressCtrl::Step);
    m_shades[kBase] = Lighten(palette().color(QPalette::Highlight), 51);
    // The base must be stored first, as MakeShades derives the light and dark shades from it.
    MakeShades();
}

void MacProgressCtrl::MakeShades() {
    const QColor base = m_shades[kBase];
    m_shades[kLight1] = Lighten(base, 51);
    m_shades[kLight2] = Lighten(base, 102);
    m_shades[kLight3] = Lighten(base, 153);
    m_shades[kDark1] = Darken(base, 31);
    m_shades[kDark2] = Darken(base, 62);
    m_shades[kDark3] = Darken(base, 93);
    m_shades[kShadowDark] = palette().color(QPalette::Shadow);
    m_shades[kShadow] = palette().color(QPalette::Dark);
    // Averages the two entries set just above, so it has to come last.
    m_shades[kShadowMid] = Mean(m_shades[kShadowDark], m_shades[kShadow]);
}

void MacProgressCtrl::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    update();
}

void MacProgressCtrl::SetPos(int position) {
    m_position = position;
    update();
}

void MacProgressCtrl::SetVertical(bool vertical) {
    m_vertical = vertical;
    update();
}

void MacProgressCtrl::SetColor(const QColor& base) {
    m_shades[kBase] = base;
    MakeShades();
    update();
}

void MacProgressCtrl::SetIndeterminate(bool indeterminate) {
    m_indeterminate = indeterminate;
    // Stopped in both cases, so switching on again while running restarts cleanly from phase 0.
    m_timer.stop();
    if (indeterminate) {
        m_phase = 0;
        repaint();
        m_timer.start(kFirstStepMs);
    } else {
        update();
    }
}

void MacProgressCtrl::PauseIndeterminate() {
    if (m_indeterminate)
        m_timer.stop();
}

// The phase was kept during the pause, so the stripes go on from where they stood.
void MacProgressCtrl::ResumeIndeterminate() {
    if (m_indeterminate)
        m_timer.start(kFirstStepMs);
}

void MacProgressCtrl::Step() {
    m_phase = (m_phase + 1) % kPhases;
    repaint();
    m_timer.start(kStepMs);
}

// The filled part of the widget. For a range of 0 to 200, position 50 and a width of 300, it is 50
// * 300 / 200 = 75 pixels from the left; a vertical bar grows from the bottom.
QRect MacProgressCtrl::BarRect() const {
    if (m_indeterminate)
        return rect();
    const int range = m_upper - m_lower;
    // Avoids the division by zero below; the empty rectangle makes paintEvent stop after the
    // background.
    if (range == 0)
        return QRect();
    // Positions outside the range show as an empty or a full bar.
    const int done = std::clamp(m_position - m_lower, 0, range);
    if (m_vertical) {
        const int filled = done * height() / range;
        return QRect(0, height() - filled, width(), filled);
    }
    return QRect(0, 0, done * width() / range, height());
}

void MacProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const QRect bar = BarRect();
    if (bar.isEmpty())
        return;
    painter.fillRect(bar, m_shades[kLight3]);
    if (m_indeterminate) {
        painter.fillRect(bar, m_shades[kDark3]);
        // The slanted lines run past the bar's ends and are cut off here.
        painter.setClipRect(bar);
        const int stripes = width() / kStripeSpacing + 2;
        const std::array<Shade, 6> band = {kDark2, kDark1, kBase, kLight1, kLight2, kLight3};
        for (int stripe = 0; stripe < stripes; ++stripe) {
            // The first stripe starts one spacing left of the bar, so that one moves in as the
            // phase grows. A width of 100 gives 100 / 19 + 2 = 7 stripes, from -19 to 95 at phase
            // 0.
            const int x = (stripe - 1) * kStripeSpacing + m_phase;
            for (size_t line = 0; line < band.size(); ++line) {
                painter.setPen(m_shades[band[line]]);
                const int at = x + static_cast<int>(line);
                // Running as far to the right as the bar is high makes a 45 degree slant.
                painter.drawLine(at, bar.bottom(), at + bar.height(), bar.top());
            }
        }
        painter.setClipping(false);
    }
    if (!m_indeterminate) {
        // The bevel: bands of light shades at the top (left), the base in the
        // middle, dark shades at the bottom (right).
        const std::array<Shade, 7> bands = {kLight3, kLight2, kLight1, kBase,
                                            kBase,   kDark1,  kDark2};
        const int depth = m_vertical ? bar.width() : bar.height();
        for (int line = 0; line < depth; ++line) {
            const size_t band =
                static_cast<size_t>(line * static_cast<int>(bands.size()) / std::max(1, depth));
            painter.setPen(m_shades[bands[std::min(band, bands.size() - 1)]]);
            if (m_vertical)
                painter.drawLine(bar.left() + line, bar.top(), bar.left() + line, bar.bottom());
            else
                painter.drawLine(bar.left(), bar.top() + line, bar.right(), bar.top() + line);
        }
    }
    // Edges: shadows at the bottom and right, a light corner.
    painter.setPen(m_shades[kShadowMid]);
    painter.drawLine(bar.bottomLeft(), bar.bottomRight());
    painter.drawLine(bar.topRight(), bar.bottomRight());
    painter.setPen(m_shades[kLight3]);
    painter.drawPoint(bar.topLeft());
}

} // namespace vsm::platform::ui
