/*
 * Shows one line of text in a label and runs the delay before hover texts. A hover text is idle,
 * pending in m_pendingHover or shown in m_hover, and the last two are never set together.
 * ShowHover starts the timer from idle, HoverTimerFired moves the pending text to the label
 * through ShowNow, and ClearHover goes back to idle from either state. The busy state is not
 * stored here but read from the button bar's animation.
 */
#include "shell/windows/StatusBar.h"

#include "platform/ui/ControlIds.h"
#include "shell/windows/ButtonBar.h"

#include <QLabel>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace vsm::shell {
namespace {

constexpr int kStatusBarId = 137;
constexpr int kLabelId = 1015;
constexpr int kLabelLeft = 2;
constexpr int kLabelRightGap = 66;
constexpr int kLabelBottomGap = 5;

class QtHoverTimer final : public HoverTimer {
public:
    QtHoverTimer() { m_timer.setSingleShot(true); }
    bool Start(int milliseconds, std::function<void()> fired) override {
        // Drops the callback of an earlier Start; otherwise both would run on the next timeout.
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fired));
        m_timer.start(milliseconds);
        // A Qt timer reports success here, so the fallback in ShowHover serves other HoverTimer
        // implementations.
        return true;
    }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

CVCStatusBar::CVCStatusBar(QWidget* parent, std::unique_ptr<HoverTimer> timer)
    : QWidget(parent), m_timer(timer ? std::move(timer) : std::make_unique<QtHoverTimer>()) {
    platform::ui::setControlId(this, kStatusBarId);
    setObjectName("statusBar");
    m_label = new QLabel(this);
    m_label->setObjectName("statusLabel");
    // Session titles and status texts come from outside: plain text keeps Qt from reading a "<b>"
    // in them as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_label->setIndent(3);
    platform::ui::setControlId(m_label, kLabelId);
    setAutoFillBackground(true);
}

CVCStatusBar::~CVCStatusBar() = default;

void CVCStatusBar::resizeEvent(QResizeEvent*) {
    // With the bar 400 by 22 the label is 400 - 66 - 2 = 332 wide and 22 - 5 = 17 high. A bar
    // under 68 wide would give a negative width, hence the floor of 0.
    m_label->setGeometry(kLabelLeft, 0, std::max(0, width() - kLabelRightGap - kLabelLeft),
                         std::max(0, height() - kLabelBottomGap));
}

QString CVCStatusBar::Shown() const {
    return m_label->text();
}

void CVCStatusBar::SetStatusText(const QString& text, bool busy) {
    m_status = text;
    m_label->setText(text);
    // Without a button bar the busy flag has no effect, and IsBusy stays false.
    if (m_buttonBar) {
        if (busy)
            m_buttonBar->StartAnimation();
        else
            m_buttonBar->StopAnimation();
    }
    update();
}

void CVCStatusBar::SetSessionTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    // A title arriving under a hover or status text is only stored; ClearHover can bring it up
    // later.
    if (!m_hover && m_status.isEmpty())
        m_label->setText(title);
}

void CVCStatusBar::ShowHover(const QString& text) {
    if (m_pendingHover) {
        // Moving on to another control before the delay shows nothing; the
        // next move over it schedules its text.
        if (text != *m_pendingHover) {
            m_timer->Stop();
            m_pendingHover.reset();
        }
        return;
    }
    // Once a hover text is up, the next control's text replaces it without a new delay.
    if (m_hover) {
        ShowNow(text);
        return;
    }
    m_pendingHover = text;
    if (!m_timer->Start(kHoverDelayMs, [this] { HoverTimerFired(); })) {
        // The pending text must go first, as ShowNow does nothing while one is set.
        m_pendingHover.reset();
        ShowNow(text);
    }
}

void CVCStatusBar::HoverTimerFired() {
    m_timer->Stop();
    if (!m_pendingHover)
        return;
    // Emptied before ShowNow for the same reason.
    const QString text = *std::exchange(m_pendingHover, std::nullopt);
    ShowNow(text);
}

void CVCStatusBar::ShowNow(const QString& text) {
    if (m_pendingHover || (m_hover && *m_hover == text))
        return;
    m_hover = text;
    m_label->setText(text);
    update();
}

void CVCStatusBar::ClearHover() {
    m_timer->Stop();
    m_pendingHover.reset();
    if (m_hover) {
        m_hover.reset();
        m_label->setText(m_status.isEmpty() ? m_title : m_status);
    }
    update();
}

// Forgets the hover text and the title; the status text and the animation stay as they are.
void CVCStatusBar::Reset() {
    ClearHover();
    SetSessionTitle(QString());
}

bool CVCStatusBar::IsBusy() const {
    return m_buttonBar && m_buttonBar->IsAnimating();
}

void CVCStatusBar::SetLabelFont(const QFont& font) {
    m_label->setFont(font);
    // The height follows the new font, and the hook then lets the owner arrange its other windows
    // around it.
    resize(width(), GetPreferredHeight());
    if (m_relayout)
        m_relayout();
}

int CVCStatusBar::GetPreferredHeight() const {
    // Qt sets this attribute once a font was given to the label itself; an inherited font does not
    // count.
    if (!m_label->testAttribute(Qt::WA_SetFont))
        return kHeightWithoutFont;
    return PreferredHeightFor(LogFontHeight(m_label->font(), m_label->logicalDpiY()));
}

// The sign is dropped, and the quarter is an integer division: -16 gives 16 + 4 + 5 = 25, and -11
// gives 11 + 2 + 5 = 18.
int CVCStatusBar::PreferredHeightFor(int logFontHeight) {
    const int h = std::abs(logFontHeight);
    return h + h / 4 + 5;
}

int CVCStatusBar::LogFontHeight(const QFont& font, int dotsPerInch) {
    // pixelSize is -1 for a font set in points. Such a font is converted at 72 points to the inch:
    // 12 points at 96 dots per inch give -16.
    if (font.pixelSize() > 0)
        return -font.pixelSize();
    return -static_cast<int>(std::lround(font.pointSizeF() * dotsPerInch / 72.0));
}

} // namespace vsm::shell
