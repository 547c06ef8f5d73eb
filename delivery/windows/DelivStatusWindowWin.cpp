#include "delivery/windows/DelivStatusWindowWin.h"

#include "delivery/windows/DelivStatusHost.h"
#include "foundation/BigEndian.h"
#include "platform/ui/BringToFront.h"
#include "platform/ui/MacProgressCtrl.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/SpinningArrows.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/UiThreadCheck.h"
#include "platform/window/Window.h"
#include "transport/ShellMessages.h"
#include "ui_DelivStatusWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

namespace pui = vsm::platform::ui;

constexpr char kIdleTitle[] = "VesmarDelivery Idle";
constexpr char kCompleteSuffix[] = "% Complete";
constexpr char kDetailsShownText[] = "<< &Details";
constexpr char kDetailsHiddenText[] = "&Details >>";
constexpr char kPauseText[] = "&Pause";
constexpr char kResumeText[] = "&Resume";
constexpr char kCloseText[] = "Close";
constexpr char kQuitText[] = "Quit";
constexpr char kPausedText[] = "Paused";
// The Connect dialog's Receive Delivery page.
constexpr int32_t kReceiveDeliveryPage = 3;
constexpr int kLogoWidth = 135;
constexpr int kLogoHeight = 40;
constexpr uint32_t kHostBlockSize = 4;
constexpr uint32_t kCopyDataHost = 0xDEADBEEF;
constexpr uint32_t kCopyDataOpenFile = 0xDEADF00D;

const QEvent::Type kStatusTextEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kCloseRequestEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A status text on its way to the window.
class StatusTextEvent final : public QEvent {
public:
    explicit StatusTextEvent(QString text) : QEvent(kStatusTextEvent), m_text(std::move(text)) {}
    const QString& Text() const { return m_text; }

private:
    QString m_text;
};

// At most the first bytes of the text, never ending inside a character.
std::string Head(const std::string& text, size_t bytes) {
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The delivery's logo: its name on the program's blue.
QPixmap DeliveryLogo() {
    QPixmap logo(kLogoWidth, kLogoHeight);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient blue(0, 0, 0, kLogoHeight);
    blue.setColorAt(0, QColor(24, 52, 110));
    blue.setColorAt(1, QColor(70, 120, 190));
    painter.setBrush(blue);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.5, 0.5, kLogoWidth - 1, kLogoHeight - 1), 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(logo.rect(), Qt::AlignCenter, "VesmarDelivery");
    return logo;
}

void MoveBy(QWidget* widget, int dy) {
    widget->move(widget->x(), widget->y() + dy);
}

} // namespace

int CDelivStatusWindowWin::StatusTextEventType() {
    return kStatusTextEvent;
}

CDelivStatusWindowWin::CDelivStatusWindowWin(IDelivStatusHost& host) : m_host(host) {
    Ui::DelivStatusWindow ui;
    ui.setupUi(this);
    m_busyArrows = ui.busyArrows;
    m_logo = ui.logo;
    m_pause = ui.pauseButton;
    m_cancel = ui.cancelButton;
    m_detailsButton = ui.detailsButton;
    m_saveSummary = ui.saveSummaryButton;
    m_reconnecting = ui.reconnecting;
    m_details = ui.details;
    m_progress = ui.progress;
    m_group = ui.deliveryGroup;
    m_statusLabel = ui.statusText;
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabelHeight = m_statusLabel->height();

    m_offerSummary = m_host.Mode() == APP_MODE_SEND_DELIVERY;
    m_connectPage = m_host.Mode() == APP_MODE_RECEIVE_DELIVERY ? kReceiveDeliveryPage : 0;
    m_deliveryName = m_host.DeliveryName();

    QFont bold = m_group->font();
    bold.setBold(true);
    m_group->setFont(bold);
    QFont regular = bold;
    regular.setBold(false);
    for (QWidget* child : m_group->findChildren<QWidget*>())
        child->setFont(regular);

    // A window of its own on the task bar, minimised but never sized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    m_busyArrows->Stop();
    m_reconnecting->hide();
    m_progress->SetRange(0, 100);
    setWindowTitle(pui::kDeliveryStatusTitle);
    m_logo->setPixmap(DeliveryLogo());

    connect(m_detailsButton, &QPushButton::clicked, this, [this] { OnDetails(); });
    connect(m_saveSummary, &QPushButton::clicked, this,
            [this] { m_host.SaveSummary(m_deliveryName); });
    connect(m_pause, &QPushButton::clicked, this, [this] { OnPause(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    // Starts compact: the layout holds the details, the first toggle hides
    // them.
    setFixedSize(width(), height() + kDetailsHeight);
    m_group->resize(m_group->width(), m_group->height() + kDetailsHeight);
    MoveBy(m_pause, kDetailsHeight);
    MoveBy(m_cancel, kDetailsHeight);
    OnDetails();

    m_window = vsm::platform::createWindow(
        pui::kDeliveryStatusTitle,
        [this](vsm::platform::WindowHandle, uint32_t message, vsm::platform::WParam,
               vsm::platform::LParam lParam) -> vsm::platform::MessageResult {
            if (message == vsm::platform::WM_COPYDATA && lParam)
                return OnCopyData(*reinterpret_cast<const vsm::platform::CopyData*>(lParam));
            if (message == WM_VC_CLOSE_STATUS_WINDOW) {
                CloseForShutdown();
                return 1;
            }
            if (message == WM_VC_BRING_TO_FRONT) {
                if (!m_destroyed)
                    pui::BringToFront(*this);
                return 1;
            }
            return 0;
        });

    m_host.RestorePlacement(*this);
    show();
}

CDelivStatusWindowWin::~CDelivStatusWindowWin() {
    Unregister();
    if (m_window)
        vsm::platform::destroyWindow(m_window);
}

// The controller's operations.

void CDelivStatusWindowWin::SetStatusText(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    m_busyArrows->Step();
    // A receive's texts name the sender's delivery: shown, never acting.
    const QString shown = QString::fromStdString(pui::ShownName(Head(text, kMaxStatusText)));
    if (shown == m_statusText)
        return;
    QCoreApplication::postEvent(this, new StatusTextEvent(shown));
}

void CDelivStatusWindowWin::SetBusy(bool busy) {
    VSM_ASSERT_UI_THREAD();
    if (busy)
        m_busyArrows->Start();
    else
        m_busyArrows->Stop();
}

void CDelivStatusWindowWin::EnablePause(bool enable) {
    VSM_ASSERT_UI_THREAD();
    m_pause->setEnabled(enable);
}

void CDelivStatusWindowWin::ShowPause(bool show) {
    VSM_ASSERT_UI_THREAD();
    m_pause->setVisible(show);
}

void CDelivStatusWindowWin::SetPauseText(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    m_pause->setText(QString::fromStdString(text));
}

void CDelivStatusWindowWin::EnableCancel(bool enable) {
    VSM_ASSERT_UI_THREAD();
    m_cancel->setEnabled(enable);
}

void CDelivStatusWindowWin::SetCancelText(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    m_cancel->setText(QString::fromStdString(text));
    // The last step the user takes is the one Return runs.
    if (text == kCloseText || text == kQuitText) {
        m_cancel->setDefault(true);
        m_cancel->update();
    }
}

void CDelivStatusWindowWin::SetProgress(int32_t percent) {
    VSM_ASSERT_UI_THREAD();
    if (percent == -1) {
        m_progress->SetIndeterminate(true);
        return;
    }
    if (percent == -2) {
        if (m_progress->GetIndeterminate())
            m_progress->SetIndeterminate(false);
        m_progress->SetRange(0, 100);
        return;
    }
    if (percent < 0 || m_progress->GetIndeterminate())
        return;
    m_busyArrows->Step();
    if (m_heldPercent >= 0) {
        if (percent < m_heldPercent)
            percent = m_heldPercent;
        else
            m_heldPercent = -1;
    }
    m_mostPercent = std::max(m_mostPercent, percent);
    if (m_progress->GetPos() == percent)
        return;
    m_progress->SetPos(percent);
    setWindowTitle(QString::number(std::min(percent, 100)) + kCompleteSuffix);
}

bool CDelivStatusWindowWin::IsProgressBusy() {
    VSM_ASSERT_UI_THREAD();
    return m_progress->GetIndeterminate();
}

void CDelivStatusWindowWin::EnableProgress(bool enable) {
    VSM_ASSERT_UI_THREAD();
    m_progress->setEnabled(enable);
}

void CDelivStatusWindowWin::ShowProgress(bool show) {
    VSM_ASSERT_UI_THREAD();
    m_progress->setVisible(show);
    if (show) {
        m_busyArrows->Start();
    } else {
        m_busyArrows->Stop();
        setWindowTitle(kIdleTitle);
    }
}

void CDelivStatusWindowWin::SetDetailsText(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    // The summary's lines end with "\r\n", as its file has them; a receive's
    // summary holds the sender's name and message.
    m_details->setPlainText(pui::ShownLinesForBox(text));
}

bool CDelivStatusWindowWin::RequestClose(bool force) {
    if (force)
        Destroy();
    else
        QCoreApplication::postEvent(this, new QEvent(kCloseRequestEvent));
    return true;
}

void CDelivStatusWindowWin::ShowReconnecting() {
    VSM_ASSERT_UI_THREAD();
    // The reconnected delivery counts its progress again from nothing, and a
    // paused one only once resumed: what was done stays shown until then.
    m_heldPercent = m_mostPercent;
    m_reconnecting->show();
    m_pause->setEnabled(false);
}

void CDelivStatusWindowWin::HideReconnecting() {
    VSM_ASSERT_UI_THREAD();
    m_reconnecting->hide();
    m_pause->setEnabled(true);
}

// Posted work and the close box.

bool CDelivStatusWindowWin::event(QEvent* event) {
    if (event->type() == kStatusTextEvent) {
        ShowStatusText(static_cast<StatusTextEvent*>(event)->Text());
        return true;
    }
    if (event->type() == kCloseRequestEvent) {
        if (!m_destroyed) {
            m_host.Logoff();
            Destroy();
        }
        return true;
    }
    return QDialog::event(event);
}

// Escape and the close box run Cancel.
void CDelivStatusWindowWin::reject() {
    OnCancel();
}

void CDelivStatusWindowWin::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!m_destroyed)
        OnCancel();
}

void CDelivStatusWindowWin::ShowStatusText(const QString& text) {
    m_statusText = text;
    m_statusLabel->setText(m_statusText);
    FitStatusText();
}

// A receive that names the files it left out needs more rows than the two
// the window was laid out for; cut off, the names would not show.
void CDelivStatusWindowWin::FitStatusText() {
    const int wanted =
        std::max(m_statusLabelHeight, m_statusLabel->heightForWidth(m_statusLabel->width()));
    const int dy = wanted - m_statusLabel->height();
    if (dy == 0)
        return;
    m_statusLabel->resize(m_statusLabel->width(), wanted);
    for (QWidget* below : {static_cast<QWidget*>(m_reconnecting), static_cast<QWidget*>(m_group),
                           static_cast<QWidget*>(m_pause), static_cast<QWidget*>(m_cancel)})
        MoveBy(below, dy);
    setFixedSize(width(), height() + dy);
}

void CDelivStatusWindowWin::CloseForShutdown() {
    if (m_destroyed)
        return;
    Destroy();
    m_host.Quit();
}

// The buttons.

void CDelivStatusWindowWin::OnDetails() {
    m_detailsShown = !m_detailsShown;
    const int dy = m_detailsShown ? kDetailsHeight : -kDetailsHeight;
    m_detailsButton->setText(m_detailsShown ? kDetailsShownText : kDetailsHiddenText);
    m_details->setVisible(m_detailsShown);
    m_saveSummary->setVisible(m_detailsShown);
    m_group->resize(m_group->width(), m_group->height() + dy);
    MoveBy(m_pause, dy);
    MoveBy(m_cancel, dy);
    setFixedSize(width(), height() + dy);
}

void CDelivStatusWindowWin::OnPause() {
    if (m_pause->text() == kCloseText) {
        m_host.OpenFolder();
        m_host.Logoff();
        Destroy();
        m_host.ShowLoginDialog(m_connectPage);
        return;
    }
    const bool paused = !m_host.IsPaused();
    m_host.SetPaused(paused);
    // Said at once: a stalled transfer sends no report that would say it.
    if (paused) {
        m_progress->PauseIndeterminate();
        m_pause->setText(kResumeText);
        m_busyArrows->Stop();
        m_textBeforePause = m_statusText;
        ShowStatusText(kPausedText);
    } else {
        m_progress->ResumeIndeterminate();
        m_pause->setText(kPauseText);
        m_busyArrows->Start();
        if (m_statusText == kPausedText)
            ShowStatusText(m_textBeforePause);
    }
}

bool CDelivStatusWindowWin::PressPause() {
    const auto offered = [this] {
        return !m_destroyed && m_pause->isEnabled() && !m_pause->isHidden() &&
               m_pause->text() != kCloseText;
    };
    if (!offered())
        return false;
    QTimer::singleShot(0, this, [this, offered] {
        if (offered())
            OnPause();
    });
    return true;
}

bool CDelivStatusWindowWin::PressCancel() {
    const auto offered = [this] {
        return !m_destroyed && m_cancel->isEnabled() && !m_cancel->isHidden() &&
               m_cancel->text() != kQuitText;
    };
    if (!offered())
        return false;
    if (m_askingCancel)
        return true;
    QTimer::singleShot(0, this, [this, offered] {
        if (offered() && !m_askingCancel)
            OnCancel();
    });
    return true;
}

void CDelivStatusWindowWin::OnCancel() {
    if (m_destroyed)
        return;
    if (m_cancel->text() == kQuitText) {
        m_host.Logoff();
        Destroy();
        m_host.OpenFolder();
        m_host.Quit();
        return;
    }
    if (m_host.IsLoggedOn()) {
        // The question runs a message loop: the window may close, or go,
        // before it is answered.
        const QPointer<CDelivStatusWindowWin> self(this);
        m_askingCancel = true;
        const bool cancel = m_host.ConfirmCancel();
        if (!self)
            return;
        m_askingCancel = false;
        if (m_destroyed)
            return;
        // Asked once: a send that ends later no longer offers its summary.
        m_offerSummary = false;
        if (!cancel)
            return;
    }
    if (m_offerSummary)
        m_host.OfferSummary(m_deliveryName);
    if (m_host.IsLoggedOn())
        m_host.Logoff();
    Destroy();
    m_host.ShowLoginDialog(m_connectPage);
    m_host.OpenFolder();
}

void CDelivStatusWindowWin::Destroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_host.SavePlacement(*this);
    Unregister();
    hide();
    deleteLater();
}

// A second start.

vsm::platform::MessageResult
CDelivStatusWindowWin::OnCopyData(const vsm::platform::CopyData& block) {
    if (m_destroyed)
        return 0;
    if (block.tag == kCopyDataHost) {
        if (block.size < kHostBlockSize || !block.data)
            return 0;
        m_host.LinkHost(vsm::be::Get32(static_cast<const uint8_t*>(block.data)));
        AfterHandOver([this] {
            if (m_host.IsLoggedOn())
                m_host.ConfirmAbort(APP_MODE_COLLABORATION);
            else
                OnCancel();
        });
        return 1;
    }
    if (block.tag != kCopyDataOpenFile)
        return 0;
    const std::vector<uint8_t> bytes = vsm::platform::copyDataBytes(block);
    std::string path(bytes.begin(), bytes.end());
    path = path.substr(0, path.find('\0'));
    AfterHandOver([this, path] { OpenHandedOverFile(path); });
    return 1;
}

void CDelivStatusWindowWin::AfterHandOver(std::function<void()> step) {
    // The second start waits for the hand-over's answer: a question, a box
    // or the Connect dialog shown inside it would leave that start waiting
    // out its time and saying the running copy does not answer. A window
    // gone meanwhile drops the step.
    QMetaObject::invokeMethod(
        this,
        [this, step = std::move(step)] {
            if (!m_destroyed)
                step();
        },
        Qt::QueuedConnection);
}

void CDelivStatusWindowWin::OpenHandedOverFile(const std::string& path) {
    // The host asks whether to give the running delivery up (OK ends it and
    // closes this window with it), and keeps the file until a question up
    // now is answered: never dropped, never refused for it.
    if (m_host.IsLoggedOn() || m_host.IsModal()) {
        m_host.OpenHandedOverFile(path);
        return;
    }
    // Closed without a log-off, which would end the delivery the file
    // starts.
    Destroy();
    m_host.OpenDeliveryFile(path);
}

IDelivStatusWindow* CreateDelivStatusWindow(IDelivStatusHost& host) {
    if (IDelivStatusWindow* present = IDelivStatusWindow::GetInstance())
        return present;
    return new CDelivStatusWindowWin(host);
}
