/*
 * Turns mouse and focus events on three kinds of button into hover texts for the status bar. The
 * bar is looked up at each event, so it may appear or vanish during a button's life, and a null
 * one is skipped. The picture button also swaps between a hot and a normal picture, chosen by
 * m_hot under the mouse and by m_blinkPhase while blinking. The animation button steps through its
 * frames on a timer and reports clicks by a signal.
 */
#include "shell/windows/StatusButtons.h"

#include "platform/ui/ControlIds.h"
#include "platform/ui/StringTable.h"
#include "shell/windows/StatusBar.h"

#include <QMouseEvent>
#include <QPainter>

namespace vsm::shell {
namespace {

constexpr char kHomePageHover[] = "Go to Vesmar Network home page";
constexpr int kAnimationId = 1022;

// A control's number is also the number of its hover text in the string table, so changing an id
// changes the text shown.
QString HoverOf(int id) {
    return QString::fromStdString(platform::ui::LoadString(static_cast<uint32_t>(id)));
}

} // namespace

CVCStatusButton::CVCStatusButton(int id, StatusBarLookup statusBar, QWidget* parent)
    : SXButton(parent), m_id(id), m_statusBar(std::move(statusBar)) {
    platform::ui::setControlId(this, id);
    setMouseTracking(true);
    connect(&m_blink, &QTimer::timeout, this, &CVCStatusButton::BlinkStep);
}

QString CVCStatusButton::HoverText() const {
    return HoverOf(m_id);
}

void CVCStatusButton::SetBitmaps(const QPixmap& hot, const QPixmap& normal) {
    m_hotPicture = hot;
    m_normalPicture = normal;
    // Both pictures are stored before this picks one by m_hot, so a change under the mouse shows
    // the new hot picture at once.
    Load();
}

void CVCStatusButton::Load() {
    const QPixmap& picture = m_hot ? m_hotPicture : m_normalPicture;
    // A null picture leaves the bitmap the button already has.
    if (!picture.isNull())
        SetBitmap(picture, width(), height());
    update();
}

void CVCStatusButton::StartBlinking() {
    m_blink.start(kBlinkTimerMs);
}

void CVCStatusButton::StopBlinking() {
    m_blink.stop();
}

// Starting from false, the phase gives the normal picture at 200 ms and the hot one at 400 ms, so
// a full blink takes 400 ms. It pays no regard to m_hot.
void CVCStatusButton::BlinkStep() {
    const QPixmap& picture = m_blinkPhase ? m_hotPicture : m_normalPicture;
    if (!picture.isNull())
        SetBitmap(picture, width(), height());
    m_blinkPhase = !m_blinkPhase;
    update();
}

void CVCStatusButton::enterEvent(QEnterEvent*) {
    if (CVCStatusBar* bar = m_statusBar())
        bar->ShowHover(HoverText());
    // Without a hot picture the button never becomes hot, though its hover text still shows.
    if (!m_hot && !m_hotPicture.isNull()) {
        m_hot = true;
        Load();
    }
}

void CVCStatusButton::leaveEvent(QEvent*) {
    Leave();
}

void CVCStatusButton::focusOutEvent(QFocusEvent* event) {
    SXButton::focusOutEvent(event);
    Leave();
}

// Reached from both the mouse leaving and the focus going, which may follow one another: the
// second call finds m_hot false and does not load again.
void CVCStatusButton::Leave() {
    if (CVCStatusBar* bar = m_statusBar())
        bar->ClearHover();
    if (m_hot && !m_normalPicture.isNull()) {
        m_hot = false;
        Load();
    }
}

CVCStatusSystemButton::CVCStatusSystemButton(int id, const QString& text, StatusBarLookup statusBar,
                                             QWidget* parent)
    : QPushButton(text, parent), m_id(id), m_statusBar(std::move(statusBar)) {
    platform::ui::setControlId(this, id);
}

void CVCStatusSystemButton::enterEvent(QEnterEvent* event) {
    // QPushButton keeps its own hover look, so its handler has to run as well.
    QPushButton::enterEvent(event);
    if (CVCStatusBar* bar = m_statusBar())
        bar->ShowHover(HoverOf(m_id));
}

void CVCStatusSystemButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    if (CVCStatusBar* bar = m_statusBar())
        bar->ClearHover();
}

CVCStatusAnimateButton::CVCStatusAnimateButton(StatusBarLookup statusBar,
                                               std::vector<QPixmap> frames, QWidget* parent)
    : QWidget(parent), m_statusBar(std::move(statusBar)), m_frames(std::move(frames)) {
    platform::ui::setControlId(this, kAnimationId);
    setCursor(Qt::PointingHandCursor);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Guards the modulo against an empty list. With 12 frames, frame 11 is followed by 12 % 12
        // = 0.
        if (!m_frames.empty())
            m_frame = (m_frame + 1) % static_cast<int>(m_frames.size());
        update();
    });
}

void CVCStatusAnimateButton::Play() {
    // Starting a running QTimer restarts its interval, so repeated Play calls less than 90 ms
    // apart would hold the picture still.
    if (!m_timer.isActive())
        m_timer.start(kFrameMs);
}

void CVCStatusAnimateButton::Stop() {
    m_timer.stop();
    ShowFirstFrame();
}

void CVCStatusAnimateButton::ShowFirstFrame() {
    m_frame = 0;
    update();
}

void CVCStatusAnimateButton::paintEvent(QPaintEvent*) {
    if (m_frames.empty())
        return;
    QPainter painter(this);
    // m_frame is only set to 0 or to a remainder by the frame count, and the list is fixed at
    // construction, so the index stays in range. The frame is stretched to the widget's size.
    painter.drawPixmap(rect(), m_frames[static_cast<size_t>(m_frame)]);
}

void CVCStatusAnimateButton::enterEvent(QEnterEvent*) {
    if (CVCStatusBar* bar = m_statusBar())
        bar->ShowHover(kHomePageHover);
}

void CVCStatusAnimateButton::leaveEvent(QEvent*) {
    if (CVCStatusBar* bar = m_statusBar())
        bar->ClearHover();
}

void CVCStatusAnimateButton::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that got the press, even with the mouse elsewhere by
    // then; the position test lets the user drag off to take the click back.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace vsm::shell
