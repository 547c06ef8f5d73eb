/*
 * Shows the version text and a picture strip that a timer moves left one pixel per tick. The
 * dialog owns the timer and the strip's position, while the strip keeps its own interval and sends
 * each change through intervalChanged, which restarts the timer. Mouse presses that the strip
 * ignores travel on to the dialog, where they close or drag the box.
 */
#include "shell/windows/AboutDlg.h"

#include "foundation/Version.h"
#include "shell/windows/Pictures.h"
#include "ui_AboutDlg.h"

#include <QMouseEvent>
#include <QPainter>

namespace vsm::shell {
namespace {

const QColor kBackground(42, 31, 85);
const QColor kText(242, 241, 244);

} // namespace

CScrollingBitmap::CScrollingBitmap(QWidget* parent) : QWidget(parent) {}

// The widget takes the picture's size because the box computes the strip's place and its wrap
// point from the widget's width and height.
void CScrollingBitmap::SetPicture(const QPixmap& picture) {
    m_picture = picture;
    resize(picture.size());
    update();
}

void CScrollingBitmap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void CScrollingBitmap::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !(event->modifiers() & Qt::ControlModifier)) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Integer halving runs 60, 30, 15, 7, 3, 1; the next result, 0, is replaced by 20.
    m_interval /= 2;
    if (m_interval == 0)
        m_interval = kFastestIntervalMs;
    emit intervalChanged(m_interval);
}

void CScrollingBitmap::mousePressEvent(QMouseEvent* event) {
    // Handled here without ignore(), so a right press with Control does not also start a drag in
    // the box.
    if (event->button() == Qt::RightButton && (event->modifiers() & Qt::ControlModifier)) {
        m_interval *= 2;
        emit intervalChanged(m_interval);
        return;
    }
    // Without Control the box handles the press.
    event->ignore();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::AboutDlg>()) {
    m_ui->setupUi(this);
    setFixedSize(size());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBackground);
    colours.setColor(QPalette::WindowText, kText);
    setPalette(colours);
    setAutoFillBackground(true);
    m_ui->versionText->setText(QString::fromStdString("Version " + GetModuleProductVersion()));
    m_ui->strip->SetPicture(pictures::AboutStrip());
    // Needs the strip's height, so it must follow SetPicture.
    PlaceStrip(0);
    connect(m_ui->strip, &CScrollingBitmap::intervalChanged, this, &CAboutDlg::RestartTimer);
}

// Defined here, where Ui::AboutDlg is a complete type, as the unique_ptr needs to delete it.
CAboutDlg::~CAboutDlg() = default;

CScrollingBitmap* CAboutDlg::Strip() const {
    return m_ui->strip;
}

int CAboutDlg::StripX() const {
    return m_ui->strip->x();
}

// 0 until the box is first shown, since no timer runs before that.
int CAboutDlg::TimerInterval() const {
    return m_timerId ? m_interval : 0;
}

void CAboutDlg::PlaceStrip(int x) {
    m_ui->strip->move(x, height() - m_ui->strip->height() - kStripBottomGap);
}

void CAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_timerId)
        RestartTimer(kTimerMs);
}

// A Qt timer keeps the interval it was started with, so the old one is killed and a new id stored;
// otherwise both would go on ticking.
void CAboutDlg::RestartTimer(int milliseconds) {
    if (m_timerId)
        killTimer(m_timerId);
    m_interval = milliseconds;
    m_timerId = startTimer(milliseconds);
}

void CAboutDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timerId)
        Step();
}

void CAboutDlg::Step() {
    int x = StripX();
    // In a box 300 wide with a strip 900 wide, x = -600 puts the strip's right end at the box's
    // edge, and the next place is -1.
    if (x <= width() - m_ui->strip->width())
        x = 0;
    PlaceStrip(x - 1);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        done(0);
    } else if (event->button() == Qt::RightButton) {
        m_dragging = true;
        // Global coordinates keep the offset the same whether the press came from the box or
        // through the strip.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        // Sends the moves and the release here even when the pointer leaves the box.
        grabMouse();
    }
}

void CAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void CAboutDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::RightButton) {
        m_dragging = false;
        releaseMouse();
    }
}

} // namespace vsm::shell
