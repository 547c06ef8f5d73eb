/*
 * Forwards chat requests to the control services, looked up again for each request, so a request
 * made while there are none sends nothing or gets an empty or false answer. The free functions
 * serve the chat windows: they find a name in a user list, make text fit to show and turn Return
 * into a send.
 */
#include "shell/windows/ChatServices.h"

#include "control/VsmControlServices.h"
#include "platform/ui/ShownText.h"

#include <QKeyEvent>
#include <QWidget>

namespace vsm::shell {

void ControlServicesChat::SendChat(const std::string& text) {
    if (CVsmControlServices* services = GetControlServices())
        services->SendChat(text);
}

void ControlServicesChat::SendPrivateChat(int32_t userNumber, const std::string& text) {
    if (CVsmControlServices* services = GetControlServices())
        services->SendPrivateChat(userNumber, text);
}

std::vector<ChatUser> ControlServicesChat::Users() {
    std::vector<ChatUser> users;
    CVsmControlServices* services = GetControlServices();
    if (!services)
        return users;
    // The server may list the local user too: nobody chats privately with
    // themself.
    const int32_t self = services->GetUserId();
    // While the local number is 0 nobody is left out. With self 7, entry 7 is dropped; with self
    // 0, an entry numbered 0 stays.
    for (auto& [number, name] : services->GetSessionUsers())
        if (number != self || self == 0)
            users.push_back({number, std::move(name)});
    return users;
}

bool ControlServicesChat::IsLoggedOn() {
    CVsmControlServices* services = GetControlServices();
    return services && services->IsLoggedOn();
}

void ControlServicesChat::Logoff(bool flag) {
    if (CVsmControlServices* services = GetControlServices())
        services->Logoff(flag);
}

void ControlServicesChat::GoToSession(int32_t sessionNumber) {
    if (CVsmControlServices* services = GetControlServices())
        services->GoToSession(static_cast<uint32_t>(sessionNumber));
}

std::string FindChatUserName(const std::vector<ChatUser>& users, int32_t number) {
    for (const ChatUser& user : users)
        if (user.number == number)
            return user.name;
    return {};
}

std::string ShownChatText(const std::string& text) {
    return platform::ui::ShownLines(text);
}

bool SendOnReturn(QObject* watched, QEvent* event, const QWidget* input, QWidget* send,
                  const std::function<void()>& sendText) {
    if (watched != input || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // With Send disabled the key is still taken, so the input gets no line break. The focus moves
    // before the callback runs, so what the callback does with the focus stands.
    if (send->isEnabled()) {
        send->setFocus();
        sendText();
    }
    return true;
}

} // namespace vsm::shell
