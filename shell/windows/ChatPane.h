#pragma once

#include "shell/windows/StatusButtons.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class QLineEdit;
class QPlainTextEdit;

// The chat pane that fills the main window under the bars: the session's
// chat text, the line to type into, Send and the users button. Control 138.
// The private chat windows and the fonts come with the chat windows of their
// own; this pane shows and sends the session's lines.
namespace vsm::shell {

class CVCChat : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        StatusBarLookup statusBar;
        // Sends a line typed by the user.
        std::function<void(const std::string& text)> send;
        // Every line shown goes to the chat log too.
        std::function<void(const std::string& text)> logLine;
    };

    explicit CVCChat(Hooks hooks, QWidget* parent = nullptr);

    void AddText(const std::string& text);
    void AddUser(int32_t userNumber);
    void RemoveUser(int32_t userNumber);
    void EnableChat(bool enabled);
    void SetSessionActive(bool active);
    void Reset();

    QString Text() const;
    const std::set<int32_t>& Users() const { return m_users; }

private:
    void Send();

    Hooks m_hooks;
    QPlainTextEdit* m_text = nullptr;
    QLineEdit* m_entry = nullptr;
    CVCStatusSystemButton* m_send = nullptr;
    CVCStatusSystemButton* m_usersButton = nullptr;
    std::set<int32_t> m_users;
    bool m_enabled = false;
    bool m_sessionActive = false;
};

} // namespace vsm::shell
