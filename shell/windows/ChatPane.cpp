/*
 * Runs the chat pane: a transcript, an entry box, and buttons for sending, for the private chat
 * windows and for the user list. Typed text goes through Send to the chat services, while arriving
 * text comes in through AddText or, for one user, OnPrivateChatLine, which finds or opens that
 * user's window. m_messageWaiting, m_blinkPhase and m_waitingWindow together record a private line
 * not yet seen; they drive the TALK TO button and decide what it does. CVsmException from the
 * services is caught here, and mostly treated as an empty user list or an action not done.
 */
#include "shell/windows/ChatPane.h"

#include "control/VsmControlServices.h"
#include "foundation/Preferences.h"
#include "foundation/VsmException.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/ShownText.h"
#include "shell/windows/ChatServices.h"
#include "shell/windows/ChatTranscript.h"
#include "shell/windows/Pictures.h"
#include "shell/windows/PrivateChat.h"
#include "shell/windows/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace vsm::shell {
namespace {

namespace pui = platform::ui;

constexpr int kChatPaneId = 138;
constexpr char kDefaultFontName[] = "System";
constexpr int32_t kDefaultFontSize = 10;
constexpr char kEmptyUserMenu[] = "(Empty)";
constexpr char kRedoText[] = "&Redo";
constexpr char kUndoText[] = "&Undo";
constexpr char kReturned[] = " %s has returned.\r\n";
constexpr char kNoLongerPresent[] = " %s is no longer present.\r\n";
constexpr char kTalkToText[] = "TALK TO";
constexpr int kGap = 2;
// The rows of the pane outside the received box and the entry.
constexpr int kOutputMargins = 4;

// The name stays on its row: a line end in it would start a line that seems
// another user's.
std::string WithName(const char* format, const std::string& name) {
    std::string text = format;
    text.replace(text.find("%s"), 2, pui::ShownName(name));
    return text;
}

// Icon 163: two heads, the list of the session's users.
QIcon UsersIcon() {
    QPixmap icon(20, 20);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 58, 128));
    p.drawEllipse(QRectF(2, 3, 6, 6));
    // Qt counts these angles in sixteenths of a degree, so 0 to 180 * 16 draws the upper half of
    // the ellipse as the shoulders.
    p.drawPie(QRectF(0, 10, 10, 12), 0, 180 * 16);
    p.setBrush(QColor(120, 100, 200));
    p.drawEllipse(QRectF(11, 2, 7, 7));
    p.drawPie(QRectF(9, 10, 11, 12), 0, 180 * 16);
    return QIcon(icon);
}

} // namespace

CVCChat::CVCChat(Hooks hooks, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_textLimit(kChatTextLimit) {
    pui::setControlId(this, kChatPaneId);
    setObjectName("chatPane");
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    // Must happen before a private line can arrive, since OnPrivateChatLine starts this timer
    // without testing it for null.
    m_hooks.blinkTimer = OrQtTimer(std::move(m_hooks.blinkTimer));

    m_output = new CChatTranscript(this);
    m_output->setObjectName("chatText");
    m_output->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pui::setControlId(m_output, kOutputId);
    m_input = new QPlainTextEdit(this);
    m_input->setObjectName("chatEntry");
    m_input->setTabChangesFocus(true);
    pui::setControlId(m_input, kInputId);
    m_send = new CVCStatusSystemButton(kSendId, tr("Send"), m_hooks.statusBar, this);
    m_send->setObjectName("sendButton");
    m_send->setDefault(true);
    m_talkTo = new QPushButton(this);
    m_talkTo->setObjectName("talkToButton");
    m_talkTo->setFlat(true);
    m_talkTo->setFixedSize(54, 39);
    m_talkTo->setIconSize(QSize(54, 39));
    m_talkTo->setToolTip("TALKTO");
    pui::setControlId(m_talkTo, kTalkToId);
    m_showUsers = new CVCStatusSystemButton(kShowUsersId, QString(), m_hooks.statusBar, this);
    m_showUsers->setObjectName("usersButton");
    m_showUsers->setIcon(UsersIcon());
    m_showUsers->setIconSize(QSize(20, 20));
    m_showUsers->setFixedSize(32, 32);
    m_send->setFixedSize(56, 26);

    // Nothing can be used yet: SetSessionActive opens the entry, text in it enables Send,
    // EnableChat or UpdateTalkTo enables TALK TO, and AddUser or SetSessionActive enables the user
    // list.
    m_input->setEnabled(false);
    m_send->setEnabled(false);
    m_talkTo->setEnabled(false);
    m_showUsers->setEnabled(false);
    SetTalkToLook(false);

    // The limit is applied first, so that Send is enabled by the text that remains. The signal
    // also comes when code clears the entry, which disables Send.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        LimitChatInput(*m_input, kChatInputLimit);
        m_send->setEnabled(!m_input->toPlainText().isEmpty());
    });
    connect(m_send, &QPushButton::clicked, this, &CVCChat::Send);
    connect(m_talkTo, &QPushButton::clicked, this, &CVCChat::TalkTo);
    connect(m_showUsers, &QPushButton::clicked, this, &CVCChat::ShowUsers);
    m_input->installEventFilter(this);

    m_privateChats = std::make_unique<CVCPrivateChatMgr>(
        CVCPrivateChat::Hooks{m_hooks.services, [this] { OnPrivateChatClosed(); }});
    // Comes after all the widgets exist, because ApplyFont sets the font on both text boxes and
    // lays out the buttons.
    LoadFont();
}

// The blink callback holds a pointer to this pane, so the timer has to stop before the pane goes.
CVCChat::~CVCChat() {
    StopBlinking();
    m_privateChats.reset();
}

QPushButton* CVCChat::SendButton() const {
    return m_send;
}

QPushButton* CVCChat::ShowUsersButton() const {
    return m_showUsers;
}

QString CVCChat::Text() const {
    return m_output->toPlainText();
}

// Builds the font from the preferences that SetFontCommand writes. Without preferences the pane
// keeps its default font.
void CVCChat::LoadFont() {
    CPreferences* preferences = m_hooks.preferences;
    if (!preferences)
        return;
    const std::string name = preferences->GetString(kFontSection, kFontNameKey, kDefaultFontName);
    const int32_t size = preferences->GetLong(kFontSection, kFontSizeKey, kDefaultFontSize);
    const int32_t style = preferences->GetLong(kFontSection, kFontStyleKey, 0);
    const int32_t weight = preferences->GetLong(kFontSection, kFontWeightKey, 0);
    QFont font(QString::fromStdString(name));
    // A size of 0 or less, or a weight outside Qt's range of 1 to 1000, leaves QFont's own value.
    // The weight default of 0 therefore means that none is stored.
    if (size > 0)
        font.setPointSize(size);
    font.setItalic((style & 1) != 0);
    if (weight >= 1 && weight <= 1000)
        font.setWeight(static_cast<QFont::Weight>(weight));
    ApplyFont(font);
}

// Sets the font of the pane and the status bar label; private windows get theirs from the callers
// that need it. m_chatFont must be stored before Layout, which measures it.
void CVCChat::ApplyFont(const QFont& font) {
    m_chatFont = font;
    m_output->setFont(font);
    m_input->setFont(font);
    if (m_hooks.statusBar)
        if (CVCStatusBar* bar = m_hooks.statusBar())
            bar->SetLabelFont(font);
    Layout();
}

// The transcript gets the text as it came, with its length limit; the log gets the form
// ShownChatText makes of it.
void CVCChat::AddText(const std::string& text) {
    m_output->Append(text, m_textLimit);
    if (m_hooks.logLine)
        m_hooks.logLine(ShownChatText(text));
}

// A returning user's open window is made usable again and says so. The user list is enabled in any
// case, as there is now at least one user to show.
void CVCChat::AddUser(int32_t userNumber) {
    if (CVCPrivateChat* window = m_privateChats->FindByUserId(userNumber)) {
        window->SetUserPresent(true);
        window->AddText(WithName(kReturned, window->GetUserName()));
    }
    m_showUsers->setEnabled(true);
}

void CVCChat::RemoveUser(int32_t userNumber) {
    if (CVCPrivateChat* window = m_privateChats->FindByUserId(userNumber)) {
        window->SetUserPresent(false);
        window->AddText(WithName(kNoLongerPresent, window->GetUserName()));
    }
    UpdateTalkTo();
    // The leaving user may still be in the services' list and is not counted: when 7 leaves, a
    // list of 4 and 7 keeps the button enabled, a list of 7 alone disables it. A failed query
    // counts as nobody left.
    bool others = false;
    try {
        if (m_hooks.services)
            for (const ChatUser& user : m_hooks.services->Users())
                others = others || user.number != userNumber;
    } catch (CVsmException&) {
        others = false;
    }
    m_showUsers->setEnabled(others);
}

// The enabled state must be set first, since SetTalkToLook picks the Disabled picture by it.
void CVCChat::EnableChat(bool enabled) {
    m_talkTo->setEnabled(enabled);
    SetTalkToLook(false);
}

// An inactive session, or a failed query, leaves the user list empty, so all private windows are
// then marked as having no user present.
void CVCChat::SetSessionActive(bool active) {
    std::vector<ChatUser> users;
    try {
        if (active && m_hooks.services)
            users = m_hooks.services->Users();
    } catch (CVsmException&) {
        users.clear();
    }
    // A private chat follows its user into the new session: the window of a
    // user who is there goes on (saying so when the user had gone); every
    // other window loses its input.
    for (int i = 0; i < m_privateChats->Count(); ++i) {
        CVCPrivateChat* window = m_privateChats->At(i);
        const bool present = std::any_of(users.begin(), users.end(), [&](const ChatUser& user) {
            return user.number == window->GetUserId();
        });
        // A window whose state does not change is skipped; otherwise a user present all along
        // would be announced as returned.
        if (present == window->IsUserPresent())
            continue;
        if (present)
            window->AddText(WithName(kReturned, window->GetUserName()));
        window->SetUserPresent(present);
    }
    m_waitingWindow = nullptr;
    m_input->setEnabled(active);
    m_showUsers->setEnabled(!users.empty());
}

// Returns the pane to its state without a session: private windows closed, transcript and entry
// emptied, the entry disabled and the next Undo an undo again.
void CVCChat::Reset() {
    m_privateChats->CloseAll();
    m_output->clear();
    m_input->clear();
    m_input->setEnabled(false);
    m_input->document()->clearUndoRedoStacks();
    m_redo = false;
    m_waitingWindow = nullptr;
    // The windows it would bring forward are gone.
    StopBlinking();
    // Must follow StopBlinking, because the look depends on the flags cleared there.
    UpdateTalkTo();
}

void CVCChat::Send() {
    // Return and OnCommand also lead here, so the button's state is tested again; it stands for a
    // non-empty entry.
    if (!m_send->isEnabled())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string text = m_input->toPlainText().toStdString();
    bool sent = true;
    try {
        if (m_hooks.services)
            m_hooks.services->SendChat(text);
    } catch (CVsmException&) {
        sent = false;
    }
    QApplication::restoreOverrideCursor();
    // After a failure the text stays in the entry, ready to be sent again.
    if (!sent)
        return;
    // Clearing the entry also clears its undo history, so m_redo must go back to false with it.
    m_input->clear();
    m_redo = false;
    m_send->setEnabled(false);
    m_input->setFocus();
}

// Shows a line in the window of its sender, opening one when there is none; if none can be opened,
// the line is dropped. When the user is not looking at that window, TALK TO starts to blink and
// the pane announces the chat.
void CVCChat::OnPrivateChatLine(int32_t userNumber, const std::string& line) {
    CVCPrivateChat* window = m_privateChats->FindByUserId(userNumber);
    if (!window)
        window = m_privateChats->OpenForUserId(userNumber);
    if (!window)
        return;
    window->AddText(line);
    // The name serves the announcement and the log. If the query fails it stays empty and the line
    // is still handled.
    std::string name;
    try {
        if (m_hooks.services)
            name = FindChatUserName(m_hooks.services->Users(), userNumber);
    } catch (CVsmException&) {
        name.clear();
    }
    QWidget* focused = QApplication::focusWidget();
    // Being visible is not enough: the keyboard focus must be in the window or in one of its
    // children, or the line counts as unseen.
    const bool seen =
        window->isVisible() && focused && (focused == window || window->isAncestorOf(focused));
    if (!seen) {
        // With several unseen chats the latest one wins, and TalkTo activates that window.
        m_waitingWindow = window;
        // Each tick flips the phase and redraws the button, alternating between the Blink and
        // Normal pictures while it is enabled.
        m_hooks.blinkTimer->Start(kBlinkMs, [this] {
            m_blinkPhase = !m_blinkPhase;
            SetTalkToLook(m_blinkPhase);
        });
        // Set before UpdateTalkTo, which highlights the button only while a message waits.
        m_messageWaiting = true;
        UpdateTalkTo();
        AddText("\r\n New Private Chat from " + pui::ShownName(name) + "!\r\n\r\n");
    }
    if (m_hooks.logLine)
        m_hooks.logLine("<Private chat with " + pui::ShownName(name) +
                        ">:  " + ShownChatText(line));
}

void CVCChat::OnPrivateChatClosed() {
    UpdateTalkTo();
}

// Takes the session number from the preferences, or -1 when there is none, and asks the services
// to go there. Answers 0 when they throw and 1 otherwise.
int CVCChat::OnProcessLinkFile() {
    CPreferences* preferences = m_hooks.preferences;
    const int32_t session =
        preferences ? preferences->GetLong(kGotoSection, kGotoSessionKey, -1) : -1;
    try {
        if (m_hooks.services)
            m_hooks.services->GoToSession(session);
    } catch (CVsmException&) {
        return 0;
    }
    return 1;
}

void CVCChat::OnClose() {
    m_privateChats->CloseAll();
    // The window TALKTO would bring forward is gone with them.
    m_waitingWindow = nullptr;
    StopBlinking();
    UpdateTalkTo();
    try {
        if (m_hooks.services && m_hooks.services->IsLoggedOn())
            m_hooks.services->Logoff(true);
    } catch (CVsmException&) {
        // Closing goes on.
    }
}

// TALK TO is enabled as long as some private window is. The enabled state comes first because the
// look depends on it.
void CVCChat::UpdateTalkTo() {
    m_talkTo->setEnabled(!m_privateChats->NoneEnabled());
    SetTalkToLook(m_messageWaiting && m_blinkPhase);
}

void CVCChat::SetTalkToLook(bool highlighted) {
    pictures::ButtonLook look = pictures::ButtonLook::Normal;
    // Disabled takes precedence over the highlight, so a blink tick cannot make an unusable button
    // look active.
    if (!m_talkTo->isEnabled())
        look = pictures::ButtonLook::Disabled;
    else if (highlighted)
        look = pictures::ButtonLook::Blink;
    m_talkTo->setIcon(QIcon(pictures::ButtonPicture(kTalkToText, look)));
    m_talkTo->update();
}

// Resets the flags but does not redraw the button; Reset, OnClose and TalkTo call UpdateTalkTo
// afterwards for that.
void CVCChat::StopBlinking() {
    if (m_hooks.blinkTimer)
        m_hooks.blinkTimer->Stop();
    m_messageWaiting = false;
    m_blinkPhase = false;
}

// Has two meanings. With no message waiting it toggles the private windows; with one waiting it
// shows them all, activates the window with the latest unseen line and ends the blinking.
void CVCChat::TalkTo() {
    if (!m_messageWaiting) {
        m_privateChats->ToggleShown();
        return;
    }
    m_privateChats->ShowAll(true);
    m_privateChats->SetFont(m_chatFont);
    // The pointer may be null, since SetSessionActive drops it without clearing the waiting flag.
    if (m_waitingWindow)
        m_waitingWindow->Activate(true);
    m_waitingWindow = nullptr;
    StopBlinking();
    UpdateTalkTo();
}

// Refills one reused menu from the current users. Command numbers are given in list order from
// kFirstUserCommand, so a number is good only until the next rebuild. Users beyond
// kLastUserCommand are left out.
QMenu* CVCChat::BuildUserMenu() {
    if (!m_userMenu)
        m_userMenu = new QMenu(this);
    m_userMenu->clear();
    std::vector<ChatUser> users;
    try {
        if (m_hooks.services)
            users = m_hooks.services->Users();
    } catch (CVsmException&) {
        users.clear();
    }
    int command = kFirstUserCommand;
    for (const ChatUser& user : users) {
        if (command > kLastUserCommand)
            break;
        QAction* item = m_userMenu->addAction(pui::MenuText(user.name));
        // The label is adapted for a menu, so the unchanged name is kept as data, and
        // OnUserCommand opens the chat by that.
        item->setData(QString::fromStdString(user.name));
        pui::setControlId(item, command);
        const CVCPrivateChat* window = m_privateChats->FindByName(user.name);
        // Only a name with its window open carries a mark; a checkable item
        // would show every other name with an empty box.
        if (window && window->isEnabled()) {
            item->setCheckable(true);
            item->setChecked(true);
        }
        // The number is captured by value because the counter moves on to the next user.
        connect(item, &QAction::triggered, this, [this, command] { OnCommand(command); });
        ++command;
    }
    if (users.empty()) {
        QAction* none = m_userMenu->addAction(kEmptyUserMenu);
        // Shares its number with a first user but carries no name, so OnUserCommand opens nothing
        // for it.
        pui::setControlId(none, kFirstUserCommand);
        none->setEnabled(false);
    }
    return m_userMenu;
}

void CVCChat::ShowUsers() {
    QMenu* menu = BuildUserMenu();
    // Right-aligned under the button's bottom-right corner.
    const QPoint corner =
        m_showUsers->mapToGlobal(QPoint(m_showUsers->width(), m_showUsers->height()));
    // With the corner at x = 500 and a menu 120 wide, the menu starts at 380.
    menu->popup(QPoint(corner.x() - menu->sizeHint().width(), corner.y()));
}

// Turns a command number back into a name through the menu last built. A number without an item,
// or with no menu built yet, gives an empty name and opens no window.
void CVCChat::OnUserCommand(int command) {
    std::string name;
    if (m_userMenu)
        for (QAction* item : m_userMenu->actions())
            if (pui::controlId(item) == command)
                name = item->data().toString().toStdString();
    if (!name.empty()) {
        CVCPrivateChat* window = m_privateChats->OpenForName(name);
        m_privateChats->ShowAll(true);
        m_privateChats->SetFont(m_chatFont);
        if (window)
            window->Activate(true);
    }
    UpdateTalkTo();
}

void CVCChat::Undo() {
    // The edit box's one-level undo: a second Undo takes the first back.
    if (m_redo)
        m_input->redo();
    else
        m_input->undo();
    m_redo = !m_redo;
}

// Applies the chosen font to the pane and the private windows, then stores it in the form LoadFont
// reads. Cancelling the choice changes nothing.
void CVCChat::SetFontCommand() {
    if (!m_hooks.chooseFont)
        return;
    const std::optional<QFont> chosen = m_hooks.chooseFont(m_chatFont);
    if (!chosen)
        return;
    ApplyFont(*chosen);
    m_privateChats->SetFont(*chosen);
    if (CPreferences* preferences = m_hooks.preferences) {
        // pointSize() is -1 for a font set in pixels; QFontInfo then supplies a point size that
        // LoadFont will accept.
        const int points =
            chosen->pointSize() > 0 ? chosen->pointSize() : QFontInfo(*chosen).pointSize();
        preferences->SetLong(kFontSection, kFontSizeKey, points);
        preferences->SetString(kFontSection, kFontNameKey, chosen->family().toStdString());
        preferences->SetLong(kFontSection, kFontStyleKey, chosen->italic() ? 1 : 0);
        preferences->SetLong(kFontSection, kFontWeightKey, chosen->weight());
    }
}

// Carries out a command and answers whether it was one of the pane's own. Editing commands go to
// the focused private window if there is one, otherwise to the pane's boxes.
bool CVCChat::OnCommand(int command) {
    if (command >= kFirstUserCommand && command <= kLastUserCommand) {
        OnUserCommand(command);
        return true;
    }
    CVCPrivateChat* focused = m_privateChats->GetFocusedWindow();
    switch (command) {
    case kSendId:
        Send();
        return true;
    case kTalkToId:
        TalkTo();
        return true;
    case kShowUsersId:
        ShowUsers();
        return true;
    case kUndoCommand:
        focused ? focused->Undo() : Undo();
        return true;
    case kCutCommand:
        focused ? focused->Cut() : m_input->cut();
        return true;
    case kCopyCommand:
        // A selection in the entry takes precedence over one in the transcript, whichever box has
        // the focus.
        if (focused)
            focused->Copy();
        else if (m_input->textCursor().hasSelection())
            m_input->copy();
        else
            m_output->copy();
        return true;
    case kPasteCommand:
        focused ? focused->Paste() : m_input->paste();
        return true;
    case kSelectAllCommand:
        if (focused) {
            focused->SelectAll();
        } else {
            if (m_output->hasFocus()) {
                m_output->SelectEverything();
            } else {
                m_input->selectAll();
                m_input->ensureCursorVisible();
            }
        }
        return true;
    case kSetFontCommand:
        SetFontCommand();
        return true;
    default:
        return false;
    }
}

void CVCChat::UpdateCommandUi(const std::function<QAction*(int command)>& action) {
    const bool privateFocused = m_privateChats->GetFocusedWindow() != nullptr;
    // After an undo the undo stack may be empty while a redo is still possible, so m_redo keeps
    // the command enabled, then labelled Redo.
    const bool canUndo = m_input->document()->isUndoAvailable() || m_redo;
    if (QAction* undo = action(kUndoCommand)) {
        undo->setText(canUndo && m_redo ? kRedoText : kUndoText);
        undo->setEnabled(privateFocused || canUndo);
    }
    if (QAction* cut = action(kCutCommand))
        cut->setEnabled(privateFocused ||
                        (m_input->hasFocus() && m_input->textCursor().hasSelection()));
    if (QAction* paste = action(kPasteCommand)) {
        const QMimeData* clip = QApplication::clipboard()->mimeData();
        paste->setEnabled(privateFocused || (m_input->isEnabled() && clip && clip->hasText()));
    }
    if (QAction* font = action(kSetFontCommand))
        font->setEnabled(true);
}

bool CVCChat::eventFilter(QObject* watched, QEvent* event) {
    // A true result consumes the key event, so the entry does not also handle it.
    if (SendOnReturn(watched, event, m_input, m_send, [this] { Send(); }))
        return true;
    return QWidget::eventFilter(watched, event);
}

void CVCChat::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The pane has nothing to type into itself, so the focus moves on to the entry.
    m_input->setFocus();
}

void CVCChat::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

// One line of the chat font inside the received box's frame and margins.
int CVCChat::ReceivedLineHeight() const {
    const int margin = static_cast<int>(std::ceil(m_output->document()->documentMargin()));
    // Line spacing 16, frame 1 and margin 4 give 16 + 2 * 5 = 26.
    return QFontMetrics(m_chatFont).lineSpacing() + 2 * (m_output->frameWidth() + margin);
}

// With a received line of 26 this is 26 + 4 + 52 = 82. In a lower pane Layout makes the entry
// smaller than its usual least height.
int CVCChat::MinimumHeight() const {
    return ReceivedLineHeight() + kOutputMargins + kMinInputHeight;
}

// The input box two and a half lines high (at least 52 pixels) along the
// bottom, the buttons right of it, the conversation above.
void CVCChat::Layout() {
    const QSize pane = size();
    if (pane.isEmpty())
        return;
    // A pixel size of 13 gives 2 * (13 + 3) = 32, raised to 52. A size of 40 gives 100, which a
    // pane 160 high cuts to its half, 80.
    const int h = QFontInfo(m_chatFont).pixelSize();
    // The received lines keep half the pane whatever the font: a large one
    // scrolls in the entry rather than crowd them out.
    const int wanted = std::max(kMinInputHeight, std::min(2 * (h + h / 4), pane.height() / 2));
    // A pane too low for both keeps a received line before the entry's least.
    const int inputHeight =
        std::max(0, std::min(wanted, pane.height() - kOutputMargins - ReceivedLineHeight()));
    // In a pane 60 high with a received line of 26 the entry gets 60 - 4 - 26 = 30 and starts at
    // 29. The transcript below then gets 29 - 3 = 26, exactly one line; kOutputMargins has to
    // match these offsets of 1 and 3.
    const int inputTop = pane.height() - 1 - inputHeight;
    int right = pane.width() - 1;
    const int buttonsBottom = pane.height() - 1;
    // Places from right to left, each step using the x just set. In a pane 400 wide the user
    // button stands at 367, TALK TO at 311 and Send at 253, which leaves the entry 250 pixels from
    // x = 1.
    m_showUsers->move(right - m_showUsers->width(), buttonsBottom - m_showUsers->height());
    right = m_showUsers->x() - kGap;
    m_talkTo->move(right - m_talkTo->width(), buttonsBottom - m_talkTo->height());
    right = m_talkTo->x() - kGap;
    m_send->move(right - m_send->width(), inputTop);
    right = m_send->x() - kGap;
    // In a pane narrower than the buttons the width would be negative, so it stops at 0.
    m_input->setGeometry(1, inputTop, std::max(0, right - 1), inputHeight);
    m_output->setGeometry(1, 1, std::max(0, pane.width() - 2), std::max(0, inputTop - 3));
}

} // namespace vsm::shell
