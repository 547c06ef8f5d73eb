/*
 * Runs the dialog in which the user logs on, and the progress window that stands in for it
 * meanwhile. A page hands the name and password to the dialog, which stores them and starts the
 * logon; texts and failures come back through the dialog to the page in front. The two windows
 * find each other through file-wide pointers: opening the progress window hides the dialog, and a
 * failure or Cancel shows it again. A separate message window takes requests from a second start,
 * such as a file to open. A resumed logon needs only the progress window.
 */
#include "shell/windows/ConnectDialog.h"

#include "control/IVsmGluey.h"
#include "delivery/controller/IDelivStatusWindow.h"
#include "foundation/BigEndian.h"
#include "foundation/Memory.h"
#include "foundation/Preferences.h"
#include "foundation/VsmException.h"
#include "persistence/Status.h"
#include "platform/ui/BringToFront.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/GrowToFit.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/UiService.h"
#include "platform/window/Window.h"
#include "shell/HostLink.h"
#include "shell/StartUp.h"
#include "shell/windows/ChatServices.h"
#include "shell/windows/NetworkPrefsDlg.h"
#include "shell/windows/Pictures.h"
#include "shell/windows/SavedPassword.h"
#include "shell/windows/WindowState.h"
#include "transport/ShellMessages.h"
#include "ui_ConnectDialog.h"
#include "ui_ConnectLogonPage.h"
#include "ui_LoginProgress.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace vsm::shell {
namespace {

namespace pui = platform::ui;

constexpr char kAboutItem[] = "About VesmarDelivery...";
constexpr char kProgressTitle[] = "Connecting";
constexpr char kTypeBoth[] = "Type your user name and password.";
constexpr char kConnecting[] = "Connecting...";
constexpr char kPasswordNotSaved[] =
    "Your password is longer than 60 characters. It logs you on, but it cannot be saved: type "
    "it again at your next logon.";
constexpr char kCollaborationPageTitle[] = "Connect";
// Every logon page's OK button carries this number.
constexpr int kOkControlId = 1;

// Neither pointer owns its window. Each window enters itself when built and clears the pointer on
// leaving only if it still names that window, so a newer one is not forgotten.
CVCLoginDialog* g_openDialog = nullptr;
CVCLoginProgress* g_openProgress = nullptr;
// The scrambled password last written or last resumed with; empty when the password could not be
// scrambled.
std::string g_lastScrambled;

// The description is a copy this function must free, so its text is taken over first. A null copy
// gives an empty text.
std::string Describe(CVsmException& failure) {
    char* copy = failure.GetDescriptionCopy();
    const std::string text = copy ? copy : "";
    VsmDeallocate(copy);
    return text;
}

// The picture left of the sheet: the logo on the program's blue.
QPixmap ConnectPicture(QSize size) {
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient blue(0, 0, 0, size.height());
    blue.setColorAt(0, QColor(24, 52, 110));
    blue.setColorAt(1, QColor(70, 120, 190));
    painter.fillRect(picture.rect(), blue);
    const QPixmap logo = pictures::Logo();
    painter.drawPixmap((size.width() - logo.width()) / 2, 24, logo);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    // The words start below the logo: with a logo 64 high, at 24 + 64 + 16 = 104.
    painter.drawText(QRect(0, 24 + logo.height() + 16, size.width(), 60),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, "Vesmar\nNetwork");
    return picture;
}

// Without a status object nothing counts as modal.
bool DefaultIsModal() {
    CStatus* status = CStatus::GetStatus();
    return status && status->IsModal();
}

// The send wizard and the delivery status window go by their titles; the
// status window's title shows the progress once it moves, so it also goes
// by its registration.
bool DefaultDeliveryWindowOpen() {
    if (IDelivStatusWindow::GetInstance())
        return true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QString title = window->windowTitle();
        if (window->isVisible() &&
            (title == pui::kSendWizardTitle || title == pui::kDeliveryStatusTitle))
            return true;
    }
    return false;
}

// Through the one host link, so that the watch of the host's process
// follows the new host too.
void DefaultLinkHost(platform::WindowHandle host) {
    LinkToHost(host);
}

} // namespace

QString ShownServerText(const std::string& text) {
    return QString::fromStdString(ShownChatText(text));
}

// The logon page.

struct CCollaborationLogonPage::Controls {
    Ui::ConnectLogonPage ui;

    // Quit and the save box are left out on purpose of the lock: both stay usable while a logon
    // runs.
    void SetEditable(bool editable) {
        ui.userName->setEnabled(editable);
        ui.password->setEnabled(editable);
        ui.connectButton->setEnabled(editable);
        ui.settingsButton->setEnabled(editable);
    }
};

CCollaborationLogonPage::CCollaborationLogonPage(QWidget* parent)
    : CVCLoginPage(parent), m_controls(std::make_unique<Controls>()) {
    Ui::ConnectLogonPage& ui = m_controls->ui;
    ui.setupUi(this);
    // Server messages are shown here, so markup in them must appear as plain characters.
    ui.progress->setTextFormat(Qt::PlainText);
    connect(ui.connectButton, &QPushButton::clicked, this, &CCollaborationLogonPage::OnOK);
    connect(ui.quitButton, &QPushButton::clicked, this, [this] {
        if (Owner())
            Owner()->OnQuit();
    });
    connect(ui.settingsButton, &QPushButton::clicked, this, [this] {
        if (Owner())
            Owner()->OnSettings();
    });
    // This signal and the textEdited ones below come from the user's own actions only, so the
    // values Load puts into the fields are not sent back to the dialog.
    connect(ui.savePassword, &QCheckBox::clicked, this, [this] {
        if (Owner())
            Owner()->OnSavePassword();
    });
    // The dialog keeps what the fields show: the Send Delivery page shows
    // the same user.
    connect(ui.userName, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (Owner())
            Owner()->SetUserName(text.toStdString());
    });
    connect(ui.password, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (Owner())
            Owner()->SetPassword(text.toStdString());
    });
}

CCollaborationLogonPage::~CCollaborationLogonPage() {
    // The child widgets are deleted later, by the base class, so the field still exists here.
    m_controls->ui.password->clear();
}

void CCollaborationLogonPage::Load() {
    if (!Owner())
        return;
    Ui::ConnectLogonPage& ui = m_controls->ui;
    ui.userName->setText(QString::fromStdString(Owner()->UserName()));
    ui.password->setText(QString::fromStdString(Owner()->Password()));
    ui.savePassword->setChecked(Owner()->SavePassword());
}

void CCollaborationLogonPage::OnOK() {
    Ui::ConnectLogonPage& ui = m_controls->ui;
    // Blanks around the name are dropped, but those in the password count: " ann " logs on as
    // "ann", while a password of one blank is accepted as typed.
    const std::string user = ui.userName->text().trimmed().toStdString();
    const std::string password = ui.password->text().toStdString();
    if (user.empty() || password.empty()) {
        SetProgressText(kTypeBoth);
        return;
    }
    if (!Owner())
        return;
    // Replaces the untrimmed name the edit signal stored; this must come before Logon, which
    // writes the dialog's values to the preferences.
    Owner()->SetUserName(user);
    Owner()->SetPassword(password);
    // Locked before the call, because a logon that fails at once unlocks the fields through
    // ShowFailure while Logon is still running. Locking afterwards would leave them shut.
    m_controls->SetEditable(false);
    SetProgressText(kConnecting);
    // False means that no logon was started, so no later failure would unlock the fields.
    if (!Owner()->Logon())
        m_controls->SetEditable(true);
}

void CCollaborationLogonPage::FocusOk() {
    m_controls->ui.connectButton->setFocus();
}

// Cancel comes here too, with an empty text, which wipes the progress line and makes the fields
// editable again.
void CCollaborationLogonPage::ShowFailure(const QString& text) {
    SetProgressText(text);
    m_controls->SetEditable(true);
}

void CCollaborationLogonPage::SetProgressText(const QString& text) {
    m_controls->ui.progress->setText(text);
}

QString CCollaborationLogonPage::ProgressText() const {
    return m_controls->ui.progress->text();
}

// The dialog.

CVCLoginDialog::CVCLoginDialog(Hooks hooks, QWidget* parent)
    : QDialog(parent), m_hooks(std::move(hooks)) {
    Ui::ConnectDialog ui;
    ui.setupUi(this);
    g_openDialog = this;
    // These three hooks are called without a test later on, so each gets a default here. The other
    // hooks may stay empty and are tested where they are used.
    if (!m_hooks.isModal)
        m_hooks.isModal = DefaultIsModal;
    if (!m_hooks.deliveryWindowOpen)
        m_hooks.deliveryWindowOpen = DefaultDeliveryWindowOpen;
    if (!m_hooks.linkHost)
        m_hooks.linkHost = DefaultLinkHost;

    // The stored values.
    if (m_hooks.preferences)
        m_userName = m_hooks.preferences->GetString(kLogonSection, kLogonUserKey, "");
    const std::string stored = ReadStoredPassword();
    m_password = UnscramblePassword(stored, ScrambleKey(m_hooks.preferences));
    // The box shows whether a password is stored, which is why WriteStoredValues writes an empty
    // one when it is not to be saved.
    m_savePassword = !stored.empty();

    // A window of its own on the task bar, neither sized nor maximised.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(pui::kConnectTitle);
    setWindowIcon(pictures::AppIcon());
    m_picture = ui.picture;
    m_picture->setPixmap(ConnectPicture(m_picture->minimumSize()));

    m_sheet = new QTabWidget(ui.sheetFrame);
    m_sheet->setObjectName("sheet");
    QFont bold = m_sheet->tabBar()->font();
    bold.setBold(true);
    bold.setPointSize(8);
    m_sheet->tabBar()->setFont(bold);
    ui.sheetFrame->layout()->addWidget(m_sheet);
    connect(m_sheet, &QTabWidget::currentChanged, this, [this] { MakePageOkDefault(); });
    auto* page = new CCollaborationLogonPage;
    AddPage(page, kCollaborationPageTitle);
    // Only after AddPage: Load reads the values from the owner, and returns without filling
    // anything while there is none.
    page->Load();
    // Measured once the page is in, so that its size counts. The larger value wins on each side: a
    // hint of 480 by 300 gives 520 by 300.
    setFixedSize(sizeHint().expandedTo(QSize(520, 270)));

    // This window receives the messages meant for the dialog and carries the same title. Its
    // answer is 1 when a message was acted on and 0 when it was refused or is not known here.
    m_window = platform::createWindow(
        pui::kConnectTitle,
        [this](platform::WindowHandle, uint32_t message, platform::WParam,
               platform::LParam lParam) -> platform::MessageResult {
            if (message == platform::WM_COPYDATA)
                return lParam && OnCopyData(*reinterpret_cast<const platform::CopyData*>(lParam))
                           ? 1
                           : 0;
            if (message == WM_VC_CLOSE_WINDOW)
                return OnCloseRequest();
            if (message == WM_VC_BRING_TO_FRONT) {
                // While a logon runs the dialog is hidden behind its progress
                // window, which the user sees instead.
                if (!isVisible() && g_openProgress)
                    pui::BringToFront(*g_openProgress);
                else
                    pui::BringToFront(*this);
                return 1;
            }
            return 0;
        });
}

CVCLoginDialog::~CVCLoginDialog() {
    // A dialog that ended through done has stored its values already; one destroyed without that
    // stores them here.
    if (!m_stored)
        WriteStoredValues();
    // The window's callback holds this dialog's pointer, so the window must not outlive the
    // dialog.
    if (m_window)
        platform::destroyWindow(m_window);
    if (g_openDialog == this)
        g_openDialog = nullptr;
    if (m_progress)
        m_progress->CloseWindow();
}

CVCLoginDialog* CVCLoginDialog::Open() {
    return g_openDialog;
}

std::string CVCLoginDialog::GetScrambledPassword() {
    return g_lastScrambled;
}

void CVCLoginDialog::AddPage(CVCLoginPage* page, const QString& title) {
    page->SetOwner(this);
    m_sheet->addTab(page, title);
}

void CVCLoginDialog::InsertPage(int index, CVCLoginPage* page, const QString& title) {
    page->SetOwner(this);
    m_sheet->insertTab(index, page, title);
}

CVCLoginPage* CVCLoginDialog::ActivePage() const {
    return qobject_cast<CVCLoginPage*>(m_sheet->currentWidget());
}

// Looks for the page by its type, because InsertPage can shift its index. Without a logon page the
// selection stays.
void CVCLoginDialog::SelectLogonPage() {
    for (int i = 0; i < m_sheet->count(); ++i)
        if (qobject_cast<CCollaborationLogonPage*>(m_sheet->widget(i)))
            m_sheet->setCurrentIndex(i);
}

bool CVCLoginDialog::LogonPageInFront() const {
    return qobject_cast<CCollaborationLogonPage*>(m_sheet->currentWidget()) != nullptr;
}

// Pages are numbered from 2: page 2 is the first tab, page 3 the second. Other numbers, or page 3
// with a single tab, change nothing.
void CVCLoginDialog::SelectPage(int page) {
    const int index = page - 2;
    if ((page == 2 || page == 3) && index < m_sheet->count())
        m_sheet->setCurrentIndex(index);
}

// The loop ends on finished alone, with the dialog's result. The progress window hides the dialog
// during a logon, and hiding would end QDialog's own exec; here the loop runs on.
int CVCLoginDialog::RunModal() {
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::exit);
    show();
    return loop.exec();
}

void CVCLoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    MakePageOkDefault();
    FocusPageInFront();
    // The saved position is read at the first showing only. When the dialog returns after a failed
    // logon, it stays where the user had it.
    if (m_placed)
        return;
    m_placed = true;
    LoadWindowState(*this, kWindowStateKey, false);
}

// Return in a field presses the OK of the page in front. A page's layout
// marks its OK before the page joins the dialog, so the dialog learns it only
// when it is marked again; otherwise the first button the user pressed, or
// the OK of a page not in front, stays the dialog's default.
void CVCLoginDialog::MakePageOkDefault() {
    CVCLoginPage* page = ActivePage();
    auto* ok = page ? pui::findControl<QPushButton>(page, kOkControlId) : nullptr;
    // A page without an OK button leaves the dialog's default as it was.
    if (!ok)
        return;
    // Clearing the mark first makes the next call a real change even if the layout has set it
    // already.
    ok->setDefault(false);
    ok->setDefault(true);
}

// The sheet's tab bar comes first in the focus chain, so that the user's
// typing would go nowhere: it goes into the first empty field of the page in
// front instead, unless the user was in that page already (a failed logon
// shows the dialog again with the field the user left).
void CVCLoginDialog::FocusPageInFront() {
    CVCLoginPage* page = ActivePage();
    if (!page)
        return;
    QWidget* focus = focusWidget();
    if (focus && focus != m_sheet->tabBar() && page->isAncestorOf(focus))
        return;
    // Disabled and hidden fields are passed over. With a stored name and no saved password the
    // typing goes into the password; with both filled, the page's OK gets the focus.
    for (QLineEdit* field : page->findChildren<QLineEdit*>()) {
        if (field->isEnabled() && field->isVisibleTo(page) && field->text().isEmpty()) {
            field->setFocus();
            return;
        }
    }
    page->FocusOk();
}

// Works from the dialog's members, not from the fields, so the pages must have handed over their
// values before.
void CVCLoginDialog::WriteStoredValues() {
    CPreferences* preferences = m_hooks.preferences;
    if (preferences)
        preferences->SetString(kLogonSection, kLogonUserKey, m_userName);
    const std::optional<std::string> scrambled =
        ScramblePassword(m_password, ScrambleKey(preferences));
    // Kept even when the user does not want the password saved: GetScrambledPassword hands it out
    // for as long as the program runs, while only a ticked box puts it in the store.
    g_lastScrambled = scrambled.value_or(std::string());
    WriteStoredPassword(m_savePassword && scrambled ? *scrambled : std::string());
}

// Saving writes the stored values whichever page is in front; loading refreshes the page only if
// it is the logon page.
void CVCLoginDialog::UpdateData(bool save) {
    if (!save) {
        if (auto* page = qobject_cast<CCollaborationLogonPage*>(ActivePage()))
            page->Load();
        return;
    }
    WriteStoredValues();
}

// True means that a logon was asked for, not that it succeeded: a failure thrown at once has
// already been shown by ShowLogonFailed. The values are stored first, so they are kept even if the
// logon fails.
bool CVCLoginDialog::Logon() {
    UpdateData(true);
    if (m_savePassword && m_password.size() > kLongestSavedPassword)
        pui::uiService().Tell(kPasswordNotSaved, pui::kConnectTitle, pui::BoxIcon::Information);
    IVsmGluey* gluey = m_hooks.gluey ? m_hooks.gluey() : nullptr;
    if (!gluey)
        return false;
    ShowLogonProgress();
    try {
        gluey->Logon(m_userName, m_password);
    } catch (CVsmException& failure) {
        ShowLogonFailed(Describe(failure));
    }
    return true;
}

void CVCLoginDialog::ShowLogonProgress() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Its constructor hides this dialog and enters itself as the open progress window. It deletes
    // itself after closing, so nothing is freed here.
    auto* progress = new CVCLoginProgress(m_hooks.gluey, m_hooks.openHelp);
    m_progress = progress;
    progress->show();
    progress->SetTitle(kProgressTitle);
    QApplication::restoreOverrideCursor();
}

CVCLoginProgress* CVCLoginDialog::Progress() const {
    return g_openProgress;
}

void CVCLoginDialog::ShowLogonFailed(const std::string& text) {
    // Closed first and through CloseWindow, which marks it as closing, so that its destructor does
    // not bring the dialog forward a second time.
    if (g_openProgress)
        g_openProgress->CloseWindow();
    show();
    activateWindow();
    if (CVCLoginPage* page = ActivePage())
        page->ShowFailure(ShownServerText(text));
}

// The page gets the text as well as the progress window, so it already shows the latest state if
// the dialog comes back.
void CVCLoginDialog::SetProgressText(const std::string& text) {
    if (g_openProgress)
        g_openProgress->SetStatusText(ShownServerText(text));
    if (CVCLoginPage* page = ActivePage())
        page->SetProgressText(ShownServerText(text));
}

QString CVCLoginDialog::ProgressText() const {
    CVCLoginPage* page = ActivePage();
    return page ? page->ProgressText() : QString();
}

void CVCLoginDialog::OnOK() {
    if (CVCLoginPage* page = ActivePage())
        page->OnOK();
}

void CVCLoginDialog::OnSettings() {
    if (m_hooks.settings) {
        m_hooks.settings();
    } else {
        CNetworkPrefsSheet sheet(m_hooks.preferences, this);
        sheet.exec();
    }
    // Back from the settings, Return should connect at once, so the page's OK takes the focus.
    if (CVCLoginPage* page = ActivePage())
        page->FocusOk();
}

void CVCLoginDialog::OnQuit() {
    reject();
}

// A close request ends the dialog as accepted, Quit as rejected, so RunModal's result tells them
// apart. Both pass through done, which stores the values.
int CVCLoginDialog::OnCloseRequest() {
    accept();
    return 1;
}

// A command in the range counts as handled even when no about hook is set.
bool CVCLoginDialog::OnSysCommand(int command) {
    if (command < kFirstAboutCommand || command > kLastAboutCommand)
        return false;
    if (m_hooks.about)
        m_hooks.about();
    return true;
}

void CVCLoginDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* about = menu.addAction(kAboutItem);
    pui::setControlId(about, kFirstAboutCommand);
    // A menu closed without a choice returns null, which never equals the item.
    if (menu.exec(event->globalPos()) == about)
        OnSysCommand(kFirstAboutCommand);
}

bool CVCLoginDialog::OnCopyData(const platform::CopyData& block) {
    if (block.tag == VC_COPYDATA_HOST) {
        // The block must hold the whole handle, sent with its highest byte first: the bytes 00 01
        // 02 03 give 0x00010203, or 66051.
        if (block.size < kHostBlockSize || !block.data)
            return false;
        m_hooks.linkHost(be::Get32(static_cast<const uint8_t*>(block.data)));
        return true;
    }
    if (block.tag != VC_COPYDATA_OPEN_FILE || !block.data)
        return false;
    // Refused while something modal or a delivery window is open; the sender then gets 0.
    if (m_hooks.isModal() || m_hooks.deliveryWindowOpen())
        return false;
    const auto* bytes = static_cast<const char*>(block.data);
    // Copied because the sender's block is valid only while the message is handled, and the
    // opening runs later. The size bounds the copy, since a closing zero may be missing: "a.txt"
    // followed by a zero and more bytes gives "a.txt", and without a zero the whole block is the
    // path.
    std::string path(bytes, block.size);
    path = path.substr(0, path.find('\0'));
    if (path.empty() || !m_hooks.openDeliveryFile)
        return false;
    // The second start waits for the answer: opening, and any box it shows
    // (a ticket that cannot be read), comes after it.
    QMetaObject::invokeMethod(
        this, [open = m_hooks.openDeliveryFile, path] { open(path); }, Qt::QueuedConnection);
    // Says that the file was accepted, not that it could be opened. If the dialog is destroyed
    // before the queued call runs, Qt drops the call.
    return true;
}

void CVCLoginDialog::done(int result) {
    WriteStoredValues();
    // Keeps the destructor from writing the values again.
    m_stored = true;
    SaveWindowState(*this, kWindowStateKey);
    // Gone for the progress window: it brings nothing back.
    if (g_openDialog == this)
        g_openDialog = nullptr;
    if (g_openProgress)
        g_openProgress->CloseWindow();
    QDialog::done(result);
}

// Resumes a logon without the connect dialog. True means that the logon was started; its outcome
// comes later.
bool CVCLoginDialog::LogonWithSavedPassword(const std::string& scrambled,
                                            const ResumeHooks& hooks) {
    g_lastScrambled = scrambled;
    const bool autoResume = hooks.autoResume && hooks.autoResume();
    // An automatic resume asks nothing, and a missing confirmation hook counts as consent. Only a
    // refusal by the user deletes the state file.
    if (!autoResume && hooks.confirmResume && !hooks.confirmResume()) {
        if (hooks.deleteStateFile)
            hooks.deleteStateFile();
        return false;
    }
    if (!hooks.gluey)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    IVsmGluey* gluey = hooks.gluey;
    // The window keeps this plain pointer for its Cancel button, so the control object must
    // outlive the window.
    auto* progress = new CVCLoginProgress([gluey] { return gluey; }, nullptr, hooks.progressParent);
    progress->show();
    progress->SetTitle(kProgressTitle);
    QApplication::restoreOverrideCursor();
    const std::string user =
        hooks.preferences ? hooks.preferences->GetString(kLogonSection, kLogonUserKey, "") : "";
    try {
        gluey->Logon(user, UnscramblePassword(scrambled, ScrambleKey(hooks.preferences)));
    } catch (CVsmException&) {
        // No logon runs: nothing would ever close the progress window.
        progress->CloseWindow();
        return false;
    }
    return true;
}

// The progress window.

struct CVCLoginProgress::Controls {
    Ui::LoginProgress ui;
};

CVCLoginProgress::CVCLoginProgress(std::function<IVsmGluey*()> gluey,
                                   std::function<void()> openHelp, QWidget* parent)
    : QDialog(parent), m_controls(std::make_unique<Controls>()), m_gluey(std::move(gluey)),
      m_openHelp(std::move(openHelp)) {
    // The window deletes itself, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    Ui::LoginProgress& ui = m_controls->ui;
    ui.setupUi(this);
    ui.status->setTextFormat(Qt::PlainText);
    m_statusText = ui.status->text();
    ui.helpButton->hide();
    ui.animation->Start();
    connect(ui.cancelButton, &QPushButton::clicked, this, &CVCLoginProgress::OnCancel);
    connect(ui.helpButton, &QPushButton::clicked, this, &CVCLoginProgress::OnHelp);
    LoadWindowState(*this, kWindowStateKey, false);
    // Only one progress window is open at a time. The older one goes before this one enters
    // itself, since closing clears the pointer.
    if (g_openProgress)
        g_openProgress->CloseWindow();
    g_openProgress = this;
    if (g_openDialog)
        g_openDialog->hide();
}

CVCLoginProgress::~CVCLoginProgress() {
    if (g_openProgress == this)
        g_openProgress = nullptr;
    // Destroyed without CloseWindow, for instance together with its parent, the window would leave
    // the dialog it hid out of sight, so it is shown again here.
    if (g_openDialog && !m_closing) {
        g_openDialog->show();
        g_openDialog->activateWindow();
    }
}

CVCLoginProgress* CVCLoginProgress::Open() {
    return g_openProgress;
}

void CVCLoginProgress::SetStatusText(const QString& text) {
    // Kept apart from the label, whose text gets added break points; StatusText returns the text
    // as it was given.
    m_statusText = text;
    // A long server name or message wraps, also where it has no blank, and
    // the window grows to show all of it.
    m_controls->ui.status->setText(QString::fromStdString(pui::WithWordBreaks(text.toStdString())));
    pui::GrowToFit(*this);
}

QString CVCLoginProgress::StatusText() const {
    return m_statusText;
}

void CVCLoginProgress::SetTitle(const QString& title) {
    setWindowTitle(title);
}

void CVCLoginProgress::StopAnimation() {
    m_controls->ui.animation->Stop();
}

bool CVCLoginProgress::Animating() const {
    return m_controls->ui.animation->Running();
}

void CVCLoginProgress::DisableCancel() {
    m_controls->ui.cancelButton->setEnabled(false);
}

void CVCLoginProgress::ShowHelpButton() {
    m_controls->ui.helpButton->show();
}

// The log-off comes first, while the window still stands, then the window closes, and last the
// dialog returns with its fields unlocked. After a resumed logon there may be no dialog to return
// to.
void CVCLoginProgress::OnCancel() {
    try {
        if (IVsmGluey* gluey = m_gluey ? m_gluey() : nullptr)
            gluey->Logoff(true);
    } catch (CVsmException&) {
        // Whatever the log-off met, the window goes.
    }
    CloseWindow();
    if (g_openDialog) {
        g_openDialog->show();
        g_openDialog->activateWindow();
        if (CVCLoginPage* page = g_openDialog->ActivePage())
            page->ShowFailure(QString());
    }
}

// Asking for help also gives up the running logon.
void CVCLoginProgress::OnHelp() {
    if (m_openHelp)
        m_openHelp();
    OnCancel();
}

// Escape arrives here, so it logs off like the Cancel button instead of merely hiding the window.
void CVCLoginProgress::reject() {
    OnCancel();
}

void CVCLoginProgress::CloseWindow() {
    // Several paths can close the same window, such as Cancel and a failure reported during the
    // log-off; the later calls do nothing.
    if (m_closing)
        return;
    m_closing = true;
    if (g_openProgress == this)
        g_openProgress = nullptr;
    SaveWindowState(*this, kWindowStateKey);
    m_controls->ui.animation->Stop();
    hide();
    // Deferred, because the call may come from one of this window's own button signals, which must
    // return to a living object.
    deleteLater();
}

void CVCLoginProgress::closeEvent(QCloseEvent* event) {
    // Ignored so that Qt does not close and delete the window itself; OnCancel logs off and then
    // closes it through CloseWindow.
    event->ignore();
    OnCancel();
}

} // namespace vsm::shell
