#pragma once

#include <QDialog>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFont;
class QPlainTextEdit;
class QPushButton;

// Private chats: one top-level window per other user of the session, owned by
// the chat pane's manager. Closing a window only hides and disables it; it
// comes back with its conversation when the chat goes on.
namespace vsm::shell {

class CChatTranscript;
class IChatServices;

// The edit boxes' default text limit; the older half of a conversation goes
// when a new text would come within 256 characters of it.
inline constexpr int kChatTextLimit = 30000;
inline constexpr int kChatInputLimit = 1024;

// Keeps the input box within its limit.
void LimitChatInput(QPlainTextEdit& box, int limit);

class CVCPrivateChat : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        IChatServices* services = nullptr;
        // The user closed the window.
        std::function<void()> closed;
    };

    CVCPrivateChat(const std::string& userName, int32_t userNumber, Hooks hooks);
    ~CVCPrivateChat() override;

    void AddText(const std::string& text);
    void SetUserPresent(bool present);
    // Whether the user is in the session: the input takes text.
    bool IsUserPresent() const;
    void Activate(bool show);
    const std::string& GetUserName() const { return m_userName; }
    int32_t GetUserId() const { return m_userNumber; }
    void Send();
    void SetChatFont(const QFont& font);

    // The edit commands the chat pane passes on while this window has the
    // focus.
    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void SelectAll();

    QString OutputText() const;
    QPlainTextEdit* Input() const { return m_input; }
    QPushButton* SendButton() const { return m_send; }
    void SetTextLimit(int limit) { m_textLimit = limit; }

    // The client rectangle, in screen coordinates, of the private chat window
    // that most recently moved, sized, showed or changed its input; a new
    // window goes 10 pixels right of and below it.
    static QRect LastRect();
    static void ResetLastRect();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void RememberRect();
    void Layout();

    std::string m_userName;
    int32_t m_userNumber;
    Hooks m_hooks;
    CChatTranscript* m_output = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;
    int m_textLimit = kChatTextLimit;
};

class CVCPrivateChatMgr {
public:
    explicit CVCPrivateChatMgr(CVCPrivateChat::Hooks hooks);
    ~CVCPrivateChatMgr();

    // The user's window, made when needed; an existing one comes back enabled,
    // its input too (the user is in the session's list).
    CVCPrivateChat* Open(const std::string& name, int32_t userNumber);
    // Through the session's user list; null (after a message box for a failed
    // look-up) when the user is not in it.
    CVCPrivateChat* OpenForUserId(int32_t userNumber);
    CVCPrivateChat* OpenForName(const std::string& name);
    CVCPrivateChat* FindByUserId(int32_t userNumber) const;
    CVCPrivateChat* FindByName(const std::string& name) const;
    // The window that has the focus or holds the focused control.
    CVCPrivateChat* GetFocusedWindow() const;
    void CloseAll();
    void DisableAll();
    bool NoneEnabled();
    bool AnyVisible();
    void ToggleShown();
    void ShowAll(bool show);
    void SetFont(const QFont& font);

    int Count() const { return static_cast<int>(m_windows.size()); }
    CVCPrivateChat* At(int index) const { return m_windows[static_cast<size_t>(index)].get(); }
    bool Shown() const { return m_shown; }

private:
    template <typename Lookup> CVCPrivateChat* OpenThroughList(Lookup lookup);

    CVCPrivateChat::Hooks m_hooks;
    std::vector<std::unique_ptr<CVCPrivateChat>> m_windows;
    bool m_shown = false;
};

} // namespace vsm::shell
