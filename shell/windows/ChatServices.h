#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QEvent;
class QObject;
class QWidget;

// What the chat pane and the private chat windows ask of the control
// services: sending lines, the session's users, logging off and going to a
// session. Sends and the user list throw CVsmException when they cannot.
namespace vsm::shell {

struct ChatUser {
    int32_t number = 0;
    std::string name;
};

class IChatServices {
public:
    virtual ~IChatServices() = default;
    virtual void SendChat(const std::string& text) = 0;
    virtual void SendPrivateChat(int32_t userNumber, const std::string& text) = 0;
    // The other users of the session in the list's order.
    virtual std::vector<ChatUser> Users() = 0;
    virtual bool IsLoggedOn() = 0;
    virtual void Logoff(bool flag) = 0;
    virtual void GoToSession(int32_t sessionNumber) = 0;
};

// The control services of the moment behind the interface; without them
// nothing is sent and the list is empty. The list leaves the local user out.
class ControlServicesChat final : public IChatServices {
public:
    void SendChat(const std::string& text) override;
    void SendPrivateChat(int32_t userNumber, const std::string& text) override;
    std::vector<ChatUser> Users() override;
    bool IsLoggedOn() override;
    void Logoff(bool flag) override;
    void GoToSession(int32_t sessionNumber) override;
};

// A user's name in the list; empty when the user is not in it.
std::string FindChatUserName(const std::vector<ChatUser>& users, int32_t number);
// The text as a chat box shows it: CR LF and LF stay line ends, every other
// acting character becomes a mark (platform::ui::ShownLines).
std::string ShownChatText(const std::string& text);

// Return and Enter in a chat's input send while Send is enabled and never
// break the line: true when the event was such a key, which is then taken.
bool SendOnReturn(QObject* watched, QEvent* event, const QWidget* input, QWidget* send,
                  const std::function<void()>& sendText);

} // namespace vsm::shell
