#include "delivery/windows/SendWizard.h"

#include "delivery/windows/SendWizPages.h"
#include "platform/ui/BringToFront.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/UiThreadCheck.h"
#include "platform/window/Window.h"
#include "transport/ShellMessages.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>

namespace {

namespace pui = vsm::platform::ui;

CSendWizardSheet* g_sheet = nullptr;
CSendWizardWin* g_wizard = nullptr;

enum PageIndex { kPage1, kPage2, kPage3 };

} // namespace

CSendWizardSheet::CSendWizardSheet(ISendWizardController& controller, SendWizardHooks hooks,
                                   QWidget* parent)
    : QWizard(parent), m_controller(controller), m_hooks(std::move(hooks)) {
    g_sheet = this;
    setWindowTitle(pui::kSendWizardTitle);
    // A window of its own in the task bar, which does not grow.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, false);
    setPage(kPage1, new CSendWizPage1(*this));
    setPage(kPage2, new CSendWizPage2(*this));
    setPage(kPage3, new CSendWizPage3(*this));
    if (m_hooks.loadPlacement)
        m_hooks.loadPlacement(*this);
    if (QAbstractButton* start = button(QWizard::FinishButton))
        start->installEventFilter(this);

    m_window = vsm::platform::createWindow(
        pui::kSendWizardTitle,
        [this](vsm::platform::WindowHandle, uint32_t message, vsm::platform::WParam wParam,
               vsm::platform::LParam lParam) -> vsm::platform::MessageResult {
            if (message == vsm::platform::WM_COPYDATA)
                return lParam && m_hooks.copyData &&
                               m_hooks.copyData(
                                   *reinterpret_cast<const vsm::platform::CopyData*>(lParam))
                           ? 1
                           : 0;
            if (message == WM_VC_CLOSE_WINDOW) {
                done(wParam == 2 ? QDialog::Rejected : QDialog::Accepted);
                return 1;
            }
            if (message == WM_VC_BRING_TO_FRONT) {
                pui::BringToFront(*this);
                return 1;
            }
            return 0;
        });
}

CSendWizardSheet::~CSendWizardSheet() {
    if (m_window)
        vsm::platform::destroyWindow(m_window);
    if (g_sheet == this)
        g_sheet = nullptr;
}

CSendWizardSheet* CSendWizardSheet::Registered() {
    return g_sheet;
}

CSendWizPage1* CSendWizardSheet::Page1() const {
    return qobject_cast<CSendWizPage1*>(page(kPage1));
}

CSendWizPage2* CSendWizardSheet::Page2() const {
    return qobject_cast<CSendWizPage2*>(page(kPage2));
}

CSendWizPage3* CSendWizardSheet::Page3() const {
    return qobject_cast<CSendWizPage3*>(page(kPage3));
}

void CSendWizardSheet::SetWizardButtons(int flags) {
    // Next and finish follow the page's completeness; back is set here, after
    // the wizard's own update.
    if (auto* shown = currentPage())
        emit shown->completeChanged();
    if (QAbstractButton* back = button(QWizard::BackButton))
        back->setEnabled((flags & kBack) != 0 && currentId() != kPage1);
}

// Start Delivery stands where Next stood: the second press of a double click
// on Next, or a key held down from page two and repeated by the keyboard,
// would start the delivery before its price was seen. A press of its own
// always starts it.
bool CSendWizardSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button(QWizard::FinishButton)) {
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->isAutoRepeat())
            return true;
    }
    return QWizard::eventFilter(watched, event);
}

// Return goes on from pages one and two, but on the last page it would spend
// the delivery: a Return struck twice on page two would start it unseen.
// Start Delivery is pressed on purpose there (a click, Alt+D, or Return once
// the user has moved onto it).
void CSendWizardSheet::keyPressEvent(QKeyEvent* event) {
    if (currentId() == kPage3 &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QWizard::keyPressEvent(event);
}

void CSendWizardSheet::reject() {
    SaveWizardPlacement();
    QWizard::reject();
}

void SaveWizardPlacement() {
    if (CSendWizardSheet* sheet = CSendWizardSheet::Registered())
        if (sheet->Hooks().savePlacement)
            sheet->Hooks().savePlacement(*sheet);
}

CSendWizardWin::CSendWizardWin(ISendWizardController& controller, SendWizardHooks hooks)
    : m_controller(controller), m_hooks(std::move(hooks)) {
    g_wizard = this;
}

CSendWizardWin::~CSendWizardWin() {
    if (g_wizard == this)
        g_wizard = nullptr;
}

CSendWizardWin* CSendWizardWin::GetInstance() {
    return g_wizard;
}

CSendWizardSheet* CSendWizardWin::Sheet() const {
    std::lock_guard lock(m_sheetLock);
    return m_sheet.data();
}

void CSendWizardWin::Run(const std::string& path) {
    m_running = true;
    int result = QDialog::Rejected;
    {
        CSendWizardSheet sheet(m_controller, m_hooks);
        {
            std::lock_guard lock(m_sheetLock);
            m_sheet = &sheet;
        }
        sheet.Page2()->Fill(m_recipients, m_message);
        sheet.Page1()->Start(path);
        result = sheet.exec();
        std::lock_guard lock(m_sheetLock);
        m_sheet = nullptr;
    }
    if (result == QDialog::Rejected)
        m_controller.Logoff(true);
    delete this;
}

void CSendWizardWin::FillRecipientsAndMessage(const std::string& recipients,
                                              const std::string& message) {
    m_recipients = recipients;
    m_message = message;
}

void CSendWizardWin::SetProcessingText(const std::string& name) {
    std::lock_guard lock(m_sheetLock);
    if (!m_sheet)
        return;
    // The page is reached on its own thread; a page gone by then drops it.
    CSendWizPage1* page = m_sheet->Page1();
    QMetaObject::invokeMethod(
        page, [page, name] { page->SetProcessingText(name); }, Qt::QueuedConnection);
}

void CSendWizardWin::RefreshSummary(const DeliveryRecipientMap&, int32_t) {
    VSM_ASSERT_UI_THREAD();
    if (CSendWizardSheet* sheet = Sheet())
        sheet->Page3()->RefreshSummary();
}

void CSendWizardWin::ShowPriceRefused(const std::string& text) {
    VSM_ASSERT_UI_THREAD();
    if (CSendWizardSheet* sheet = Sheet())
        sheet->Page3()->ShowPriceRefused(text);
}

void CSendWizardWin::ShowReconnecting() {
    VSM_ASSERT_UI_THREAD();
    if (CSendWizardSheet* sheet = Sheet()) {
        sheet->Page1()->SetReconnecting(true);
        sheet->Page2()->SetReconnecting(true);
        sheet->Page3()->SetReconnecting(true);
    }
}

void CSendWizardWin::HideReconnecting() {
    VSM_ASSERT_UI_THREAD();
    if (CSendWizardSheet* sheet = Sheet()) {
        sheet->Page1()->SetReconnecting(false);
        sheet->Page2()->SetReconnecting(false);
        sheet->Page3()->SetReconnecting(false);
    }
}

void CSendWizardWin::PostToPage1(int64_t total) {
    if (CSendWizardSheet* sheet = Sheet()) {
        CSendWizPage1* page = sheet->Page1();
        QMetaObject::invokeMethod(
            page, [page, total] { page->OnPackComplete(total); }, Qt::QueuedConnection);
    }
}

void CSendWizardWin::Close(bool cancel) {
    VSM_ASSERT_UI_THREAD();
    if (CSendWizardSheet* sheet = Sheet())
        sheet->End(cancel ? QDialog::Rejected : QDialog::Accepted);
}

ISendWizard* CreateSendWizard(ISendWizardController& controller, SendWizardHooks hooks) {
    // A logon made again while the wizard is up (the link was lost and came
    // back) must not free the wizard whose Run is on the stack.
    if (CSendWizardWin* existing = CSendWizardWin::GetInstance(); existing && existing->IsRunning())
        return nullptr;
    delete CSendWizardWin::GetInstance();
    return new CSendWizardWin(controller, std::move(hooks));
}
