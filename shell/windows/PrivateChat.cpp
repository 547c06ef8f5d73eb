/*
 * Runs the private chat windows and the manager that owns them. Text that arrives goes through
 * AddText to the output box, and typed text goes through Send to the user found by name in the
 * services' current list. Two separate states steer everything: the window's enabled flag says
 * whether its conversation is open, and the input box's enabled flag says whether the other user
 * is present. The manager's calls for the whole set read the first flag, so a closed window has to
 * be enabled again before it can be shown. The windows share one remembered rectangle, from which
 * a new one takes its place.
 */
#include "shell/windows/PrivateChat.h"

#include "foundation/Memory.h"
#include "foundation/VsmException.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/UiService.h"
#include "shell/windows/ChatServices.h"
#include "shell/windows/ChatTranscript.h"
#include "shell/windows/Pictures.h"
#include "ui_PrivateChat.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

namespace vsm::shell {
namespace {

namespace pui = platform::ui;

constexpr char kTalkingTo[] = "Talking to: %s";
constexpr int kMargin = 4;
constexpr int kCascade = 10;
// Look-up failures and the texts they are told with.
constexpr uint32_t kTimedOut = 0x88040105;
constexpr uint32_t kInvalidName = 0x88040107;
constexpr uint32_t kInvalidSession = 0x88040108;

// Shared by the windows and empty until one records its place or after ResetLastRect; while it is
// empty, a new window is not given a position here.
QRect g_lastRect;

void TellLookupFailure(CVsmException& failure) {
    std::string text;
    switch (static_cast<uint32_t>(failure.GetVsmErrorType())) {
    case kTimedOut:
        text = "Connection Timed Out";
        break;
    case kInvalidName:
        text = "Invalid community or session name.";
        break;
    case kInvalidSession:
        text = "Invalid session";
        break;
    default: {
        // The copy belongs to this function: its characters go into text before it is released,
        // and a null copy gives an empty message.
        char* copy = failure.GetDescriptionCopy();
        text = copy ? copy : "";
        VsmDeallocate(copy);
    }
    }
    pui::uiService().Tell(text, "", pui::BoxIcon::None);
}

} // namespace

// Cuts from the end: 1030 characters with a limit of 1024 lose the last 6. When called from
// textChanged, the removal raises that signal again; the nested call finds the text within the
// limit and returns, which ends the recursion.
void LimitChatInput(QPlainTextEdit& box, int limit) {
    const QString text = box.toPlainText();
    if (text.size() <= limit)
        return;
    QTextCursor cursor(box.document());
    cursor.setPosition(limit);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// The window.

CVCPrivateChat::CVCPrivateChat(const std::string& userName, int32_t userNumber, Hooks hooks)
    : QDialog(nullptr), m_userName(userName), m_userNumber(userNumber), m_hooks(std::move(hooks)) {
    // The form object may go at the end of the constructor: the widgets it made are children of
    // this dialog, so the three pointers kept here stay valid.
    Ui::PrivateChat ui;
    ui.setupUi(this);
    m_output = ui.output;
    m_input = ui.input;
    m_send = ui.send;
    // A window of its own, on top, with no owner.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setSizeGripEnabled(true);
    m_send->setEnabled(false);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        // The limit comes first, so that the button's state is judged on the text that remains.
        LimitChatInput(*m_input, kChatInputLimit);
        m_send->setEnabled(m_input->isEnabled() && !m_input->toPlainText().isEmpty());
    });
    connect(m_send, &QPushButton::clicked, this, &CVCPrivateChat::Send);
    m_input->installEventFilter(this);
    QString caption = kTalkingTo;
    caption.replace("%s", QString::fromStdString(pui::ElidedName(m_userName)));
    setWindowTitle(caption);
    if (!g_lastRect.isEmpty()) {
        // The shared rectangle itself moves, so windows made one after another step on even when
        // none has been shown: from 100,100 to 110,110 and then 120,120.
        g_lastRect.translate(kCascade, kCascade);
        setGeometry(g_lastRect);
    }
    setWindowIcon(pictures::AppIcon());
    hide();
}

CVCPrivateChat::~CVCPrivateChat() = default;

QRect CVCPrivateChat::LastRect() {
    return g_lastRect;
}

void CVCPrivateChat::ResetLastRect() {
    g_lastRect = QRect();
}

void CVCPrivateChat::RememberRect() {
    // geometry() leaves out the window frame, just as setGeometry() does, so a new window can take
    // the rectangle as it is.
    g_lastRect = geometry();
}

QString CVCPrivateChat::OutputText() const {
    return m_output->toPlainText();
}

// Enabling reopens a conversation the user had closed, so that ShowAll and Activate reach it
// again. The window is not shown here.
void CVCPrivateChat::AddText(const std::string& text) {
    setEnabled(true);
    m_output->Append(text, m_textLimit);
}

// An absent user's window loses its unsent text and takes no input, while the conversation stays
// readable. The window's own enabled flag is left alone.
void CVCPrivateChat::SetUserPresent(bool present) {
    if (!present)
        m_input->clear();
    // A new undo history: what was typed to an absent user is not brought back.
    m_input->document()->clearUndoRedoStacks();
    m_input->setEnabled(present);
    m_send->setEnabled(present && !m_input->toPlainText().isEmpty());
    RememberRect();
    update();
}

bool CVCPrivateChat::IsUserPresent() const {
    return m_input->isEnabled();
}

// A closed window is disabled, so it stays hidden even when show is true; Open or AddText must
// enable it first.
void CVCPrivateChat::Activate(bool show) {
    if (show && isEnabled()) {
        showNormal();
        raise();
        activateWindow();
        RememberRect();
    } else {
        hide();
    }
}

void CVCPrivateChat::Send() {
    // The button's state stands for both conditions, a present user and some text, and holds for
    // calls that do not come from a click.
    if (!m_send->isEnabled())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string text = m_input->toPlainText().toStdString();
    bool sent = false;
    try {
        if (m_hooks.services) {
            // The number is looked up by name at each send instead of using m_userNumber, so the
            // message goes to the number the list holds now.
            for (const ChatUser& user : m_hooks.services->Users())
                if (user.name == m_userName) {
                    m_hooks.services->SendPrivateChat(user.number, text);
                    sent = true;
                    break;
                }
        }
    } catch (CVsmException&) {
        // A failed send, like a user missing from the list, leaves the typed text in the box for
        // another try.
        sent = false;
    }
    // Override cursors stack, so the one set above is taken off before either way out.
    QApplication::restoreOverrideCursor();
    if (!sent)
        return;
    m_input->clear();
    m_send->setEnabled(false);
    m_input->setFocus();
}

void CVCPrivateChat::SetChatFont(const QFont& font) {
    m_input->setFont(font);
    m_output->setFont(font);
}

void CVCPrivateChat::Undo() {
    m_input->undo();
}

void CVCPrivateChat::Cut() {
    m_input->cut();
}

void CVCPrivateChat::Copy() {
    if (m_input->textCursor().hasSelection())
        m_input->copy();
    else
        m_output->copy();
}

void CVCPrivateChat::Paste() {
    m_input->paste();
}

void CVCPrivateChat::SelectAll() {
    if (m_output->hasFocus()) {
        m_output->SelectEverything();
        return;
    }
    m_input->selectAll();
    m_input->ensureCursorVisible();
}

bool CVCPrivateChat::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends the event here, and the input box does not get it.
    if (SendOnReturn(watched, event, m_input, m_send, [this] { Send(); }))
        return true;
    return QDialog::eventFilter(watched, event);
}

// The input and the button keep their heights at the bottom and the output takes the rest. With a
// 400 x 300 client, an input 60 high and a button 70 wide, inputTop is 236, the button starts at
// 326, the input is 318 wide and the output is 392 x 228. Sizes that would be negative become 0.
void CVCPrivateChat::Layout() {
    const QSize client = size();
    if (client.isEmpty())
        return;
    const int inputHeight = m_input->height();
    const QSize sendSize = m_send->size();
    const int inputTop = client.height() - kMargin - inputHeight;
    m_send->move(client.width() - kMargin - sendSize.width(), inputTop);
    m_input->setGeometry(kMargin, inputTop, std::max(0, m_send->x() - kMargin - kMargin),
                         inputHeight);
    m_output->setGeometry(kMargin, kMargin, std::max(0, client.width() - 2 * kMargin),
                          std::max(0, inputTop - kMargin - kMargin));
}

void CVCPrivateChat::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (isMinimized())
        return;
    Layout();
    RememberRect();
    update();
}

void CVCPrivateChat::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    RememberRect();
}

void CVCPrivateChat::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
    RememberRect();
}

void CVCPrivateChat::closeEvent(QCloseEvent* event) {
    // Ignoring the event leaves hiding to the lines below. The hook runs last, so that NoneEnabled
    // already counts this window as closed.
    event->ignore();
    hide();
    setEnabled(false);
    if (m_hooks.closed)
        m_hooks.closed();
}

// Escape closes as the close box does.
void CVCPrivateChat::reject() {
    // close() goes through closeEvent, which also disables the window and calls the hook; the base
    // class's reject would only hide it.
    close();
}

// The manager.

CVCPrivateChatMgr::CVCPrivateChatMgr(CVCPrivateChat::Hooks hooks) : m_hooks(std::move(hooks)) {
    m_windows.reserve(10);
}

CVCPrivateChatMgr::~CVCPrivateChatMgr() {
    CloseAll();
}

// Windows are matched by number, not by name. The pointer returned stays valid while the list
// grows, since only the owning pointers move, and ends with CloseAll.
CVCPrivateChat* CVCPrivateChatMgr::Open(const std::string& name, int32_t userNumber) {
    if (CVCPrivateChat* window = FindByUserId(userNumber)) {
        window->setEnabled(true);
        if (!window->IsUserPresent())
            window->SetUserPresent(true);
        return window;
    }
    auto window = std::make_unique<CVCPrivateChat>(name, userNumber, m_hooks);
    // Asked before the new window joins the list: it appears only if another one is already
    // visible, so a first window starts hidden.
    m_shown = AnyVisible();
    window->setVisible(m_shown);
    m_windows.push_back(std::move(window));
    return m_windows.back().get();
}

// Opens the first user the lookup accepts. Without services, or with no match, the result is null
// and no box appears.
template <typename Lookup> CVCPrivateChat* CVCPrivateChatMgr::OpenThroughList(Lookup lookup) {
    if (!m_hooks.services)
        return nullptr;
    try {
        for (const ChatUser& user : m_hooks.services->Users())
            if (lookup(user))
                return Open(user.name, user.number);
    } catch (CVsmException& failure) {
        TellLookupFailure(failure);
    }
    return nullptr;
}

CVCPrivateChat* CVCPrivateChatMgr::OpenForUserId(int32_t userNumber) {
    return OpenThroughList(
        [userNumber](const ChatUser& user) { return user.number == userNumber; });
}

CVCPrivateChat* CVCPrivateChatMgr::OpenForName(const std::string& name) {
    return OpenThroughList([&name](const ChatUser& user) { return user.name == name; });
}

CVCPrivateChat* CVCPrivateChatMgr::FindByUserId(int32_t userNumber) const {
    for (const auto& window : m_windows)
        if (window->GetUserId() == userNumber)
            return window.get();
    return nullptr;
}

CVCPrivateChat* CVCPrivateChatMgr::FindByName(const std::string& name) const {
    for (const auto& window : m_windows)
        if (window->GetUserName() == name)
            return window.get();
    return nullptr;
}

CVCPrivateChat* CVCPrivateChatMgr::GetFocusedWindow() const {
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return nullptr;
    // isAncestorOf does not count the widget itself, hence the separate comparison.
    for (const auto& window : m_windows)
        if (window.get() == focused || window->isAncestorOf(focused))
            return window.get();
    return nullptr;
}

void CVCPrivateChatMgr::CloseAll() {
    m_windows.clear();
}

// Turns off the inputs only; the windows stay enabled, so NoneEnabled can still be false
// afterwards.
void CVCPrivateChatMgr::DisableAll() {
    for (const auto& window : m_windows)
        window->SetUserPresent(false);
}

// True for an empty list too. A true answer also resets m_shown.
bool CVCPrivateChatMgr::NoneEnabled() {
    for (const auto& window : m_windows)
        if (window->isEnabled())
            return false;
    m_shown = false;
    return true;
}

// More than a question: it overwrites m_shown with what is on the screen now.
bool CVCPrivateChatMgr::AnyVisible() {
    bool visible = false;
    for (const auto& window : m_windows)
        if (window->isEnabled() && window->isVisible())
            visible = true;
    m_shown = visible;
    return visible;
}

void CVCPrivateChatMgr::ToggleShown() {
    if (NoneEnabled())
        return;
    // One visible window is enough to hide them all: with three open and one showing, the first
    // toggle hides and the next shows all three.
    ShowAll(!AnyVisible());
}

void CVCPrivateChatMgr::ShowAll(bool show) {
    m_shown = show;
    for (const auto& window : m_windows)
        if (window->isEnabled())
            window->setVisible(show);
}

void CVCPrivateChatMgr::SetFont(const QFont& font) {
    for (const auto& window : m_windows)
        if (window->isEnabled())
            window->SetChatFont(font);
}

} // namespace vsm::shell
