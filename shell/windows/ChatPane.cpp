#include "shell/windows/ChatPane.h"

#include "platform/ui/ControlIds.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vsm::shell {
namespace {

constexpr int kChatPaneId = 138;
constexpr int kChatTextId = 1006;
constexpr int kEntryId = 1005;
constexpr int kSendId = 1007;
constexpr int kUsersId = 1009;

} // namespace

CVCChat::CVCChat(Hooks hooks, QWidget* parent) : QWidget(parent), m_hooks(std::move(hooks)) {
    platform::ui::setControlId(this, kChatPaneId);
    setObjectName("chatPane");
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setObjectName("chatText");
    platform::ui::setControlId(m_text, kChatTextId);
    m_entry = new QLineEdit(this);
    m_entry->setObjectName("chatEntry");
    platform::ui::setControlId(m_entry, kEntryId);
    m_send = new CVCStatusSystemButton(kSendId, tr("Send"), m_hooks.statusBar, this);
    m_send->setObjectName("sendButton");
    m_usersButton = new CVCStatusSystemButton(kUsersId, tr("Users"), m_hooks.statusBar, this);
    m_usersButton->setObjectName("usersButton");

    auto* entryRow = new QHBoxLayout;
    entryRow->setContentsMargins(0, 0, 0, 0);
    entryRow->addWidget(m_entry, 1);
    entryRow->addWidget(m_send);
    entryRow->addWidget(m_usersButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(m_text, 1);
    layout->addLayout(entryRow);

    connect(m_send, &QPushButton::clicked, this, &CVCChat::Send);
    connect(m_entry, &QLineEdit::returnPressed, this, &CVCChat::Send);
    EnableChat(false);
}

void CVCChat::AddText(const std::string& text) {
    // Lines arrive with their own line ends; the view adds its own.
    QString shown = QString::fromStdString(text);
    shown.replace("\r\n", "\n");
    while (shown.endsWith('\n'))
        shown.chop(1);
    m_text->appendPlainText(shown);
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
    if (m_hooks.logLine)
        m_hooks.logLine(text);
}

void CVCChat::AddUser(int32_t userNumber) {
    m_users.insert(userNumber);
}

void CVCChat::RemoveUser(int32_t userNumber) {
    m_users.erase(userNumber);
}

void CVCChat::EnableChat(bool enabled) {
    m_enabled = enabled;
    m_entry->setEnabled(enabled);
    m_send->setEnabled(enabled);
    m_usersButton->setEnabled(enabled);
}

void CVCChat::SetSessionActive(bool active) {
    m_sessionActive = active;
}

void CVCChat::Reset() {
    m_text->clear();
    m_entry->clear();
    m_users.clear();
    EnableChat(false);
}

QString CVCChat::Text() const {
    return m_text->toPlainText();
}

void CVCChat::Send() {
    const std::string text = m_entry->text().toStdString();
    if (text.empty() || !m_enabled)
        return;
    m_entry->clear();
    if (m_hooks.send)
        m_hooks.send(text);
}

} // namespace vsm::shell
