#pragma once

#include "shell/windows/StatusButtons.h"
#include "shell/windows/TickTimer.h"

#include <QFont>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CPreferences;
class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// The chat pane that fills the main window under the bars: the session's
// chat in a read-only box, the box to type into, Send, TALKTO (the private
// chat windows; it blinks while a private line waits unseen) and SHOWUSERS
// (the session's users, to open a private chat with). Control 138.
namespace vsm::shell {

class CChatTranscript;
class CVCPrivateChat;
class CVCPrivateChatMgr;
class IChatServices;

class CVCChat : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSendId = 1007;
    static constexpr int kTalkToId = 1008;
    static constexpr int kShowUsersId = 1009;
    static constexpr int kOutputId = 1005;
    static constexpr int kInputId = 1012;
    static constexpr int kFirstUserCommand = 4000;
    static constexpr int kLastUserCommand = 4999;
    static constexpr int kUndoCommand = 57643;
    static constexpr int kCutCommand = 57635;
    static constexpr int kCopyCommand = 57634;
    static constexpr int kPasteCommand = 57637;
    static constexpr int kSelectAllCommand = 32784;
    static constexpr int kSetFontCommand = 32787;
    static constexpr int kBlinkMs = 200;
    static constexpr int kMinInputHeight = 52;
    // The font's section (with its two blanks) and keys.
    static constexpr char kFontSection[] = "VesmarDelivery  ";
    static constexpr char kFontNameKey[] = "FontName";
    static constexpr char kFontSizeKey[] = "FontSize";
    static constexpr char kFontStyleKey[] = "FontStyle";
    static constexpr char kFontWeightKey[] = "FontWeight";

    struct Hooks {
        StatusBarLookup statusBar;
        IChatServices* services = nullptr;
        CPreferences* preferences = nullptr;
        // Every line shown goes to the chat log too.
        std::function<void(const std::string& text)> logLine;
        // The font dialog: the chosen font, or nothing when cancelled.
        std::function<std::optional<QFont>(const QFont& current)> chooseFont;
        // The blinking of TALKTO.
        std::unique_ptr<TickTimer> blinkTimer;
    };

    explicit CVCChat(Hooks hooks, QWidget* parent = nullptr);
    ~CVCChat() override;

    void AddText(const std::string& text);
    void AddUser(int32_t userNumber);
    void RemoveUser(int32_t userNumber);
    void EnableChat(bool enabled);
    void SetSessionActive(bool active);
    void Reset();
    // A private line (already formatted) of the user's window.
    void OnPrivateChatLine(int32_t userNumber, const std::string& line);
    // A private chat window the user closed.
    void OnPrivateChatClosed();
    // The link file's session: 1 when it was gone to, 0 when that failed.
    int OnProcessLinkFile();
    // Closes the private windows and logs off.
    void OnClose();

    // A command of the pane (its buttons, the user menu, the edit commands);
    // false when it is not one.
    bool OnCommand(int command);
    // The edit commands' texts and states, through the frame's lookup.
    void UpdateCommandUi(const std::function<QAction*(int command)>& action);

    // The user menu, filled as SHOWUSERS fills it.
    QMenu* BuildUserMenu();
    void Send();

    QString Text() const;
    CChatTranscript* Output() const { return m_output; }
    QPlainTextEdit* Input() const { return m_input; }
    QPushButton* SendButton() const;
    QPushButton* TalkToButton() const { return m_talkTo; }
    QPushButton* ShowUsersButton() const;
    CVCPrivateChatMgr& PrivateChats() const { return *m_privateChats; }
    bool IsMessageWaiting() const { return m_messageWaiting; }
    CVCPrivateChat* WaitingWindow() const { return m_waitingWindow; }
    bool BlinkPhase() const { return m_blinkPhase; }
    bool RedoFlag() const { return m_redo; }
    const QFont& ChatFont() const { return m_chatFont; }
    void SetTextLimit(int limit) { m_textLimit = limit; }
    // The lowest pane that shows a received line above the smallest entry;
    // it grows with the chat font.
    int MinimumHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void TalkTo();
    void ShowUsers();
    void OnUserCommand(int command);
    void Undo();
    void SetFontCommand();
    void ApplyFont(const QFont& font);
    void LoadFont();
    void UpdateTalkTo();
    void SetTalkToLook(bool highlighted);
    void StopBlinking();
    void Layout();
    int ReceivedLineHeight() const;

    Hooks m_hooks;
    std::unique_ptr<CVCPrivateChatMgr> m_privateChats;
    CVCStatusSystemButton* m_send = nullptr;
    QPushButton* m_talkTo = nullptr;
    CVCStatusSystemButton* m_showUsers = nullptr;
    QPlainTextEdit* m_input = nullptr;
    CChatTranscript* m_output = nullptr;
    QFont m_chatFont;
    bool m_blinkPhase = false;
    QMenu* m_userMenu = nullptr;
    bool m_redo = false;
    bool m_messageWaiting = false;
    CVCPrivateChat* m_waitingWindow = nullptr;
    int m_textLimit;
};

} // namespace vsm::shell
