#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

// The events other threads and windows hand to the control application's
// user-interface thread, one type each, with the number of the window message
// each one stands for. What an event carries belongs to it (and so to its
// receiver once posted); nothing is freed by hand. Free of any toolkit, so
// that the headless shell and the lower folders use the same table.
namespace vsm::ui {

// Send wizard page 1 to itself: the packed total is stored in the page.
struct PackComplete {};
// The Connect/Disconnect command of the main window.
struct Connect {};
struct ShowPreferences {};
// The session-key dialog: to create an encrypted session, or to join one
// whose key check value is given.
struct AskSessionKey {
    bool creatingSession = false;
    std::unique_ptr<std::string> keyCheckValue;
};
// A private chat window closed: the chat pane lists its users again.
struct UserListChanged {};
// A render task ended: finish joins its worker and starts the next task.
struct RenderingDone {
    std::function<void()> finish;
};
// The main frame processes its pending web link file.
struct ProcessLinkFile {};
// The receiving window closes; result for the send wizard's sheet.
struct CloseWindow {
    int32_t result = 0;
};
struct LogOff {};
struct SetStatusText {
    bool busy = false;
    std::unique_ptr<std::string> text;
};
struct ShowReconnect {
    int32_t seconds = 0;
};
// A private chat line with its partner's user number.
struct ChatLine {
    int32_t userNumber = 0;
    std::unique_ptr<std::string> line;
};
// An address to open; pushed by the server, so the user is asked first.
struct OpenUrl {
    std::unique_ptr<std::string> url;
};
struct CreateStatusWindow {};
// 2 Send Delivery, 3 Receive Delivery.
struct SetLoginPage {
    int32_t page = 0;
};
struct DeliveryLoggedOn {};
struct CloseStatusWindow {};

using UiEvent = std::variant<PackComplete, Connect, ShowPreferences, AskSessionKey, UserListChanged,
                             RenderingDone, ProcessLinkFile, CloseWindow, LogOff, SetStatusText,
                             ShowReconnect, ChatLine, OpenUrl, CreateStatusWindow, SetLoginPage,
                             DeliveryLoggedOn, CloseStatusWindow>;

// The window message each event stands for.
uint32_t MessageOf(const UiEvent& event);

// Whoever takes the events on the user-interface thread: the main frame, or
// the headless main window.
class IUiEventSink {
public:
    virtual ~IUiEventSink() = default;
    virtual void OnUiEvent(UiEvent event) = 0;
};

// Set and cleared on the user-interface thread.
void SetUiEventSink(IUiEventSink* sink);
// Any thread: the event reaches the sink on the user-interface thread, in
// posting order; false when no user-interface thread takes it (the event is
// dropped with what it carries).
bool PostUiEvent(UiEvent event);

} // namespace vsm::ui
