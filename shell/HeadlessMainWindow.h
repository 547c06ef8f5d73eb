#pragma once

#include "platform/window/WindowTypes.h"
#include "transport/UiEvents.h"

#include <functional>

class CDeliveryGluey;
class IVsmControlServices;

// The control application's main window while it runs without windows: a
// hidden platform window titled "VesmarControl" (the title the services
// library closes it by) that takes the messages the main frame takes and
// answers them as the headless shell does. It belongs to the user-interface
// thread.
namespace vsm::shell {

class HeadlessOutput;

class HeadlessMainWindow final : public ui::IUiEventSink {
public:
    // What the window needs of its surroundings: the control services of the
    // moment (null once they are gone), what to do once it closed, and the
    // delivery controller (null when none) which takes the window's messages
    // while the application runs a delivery.
    struct Hooks {
        std::function<IVsmControlServices*()> services;
        std::function<void()> closed;
        std::function<CDeliveryGluey*()> delivery = nullptr;
    };

    HeadlessMainWindow(HeadlessOutput& output, Hooks hooks);
    ~HeadlessMainWindow() override;
    HeadlessMainWindow(const HeadlessMainWindow&) = delete;
    HeadlessMainWindow& operator=(const HeadlessMainWindow&) = delete;

    // 0 when the window could not be made, and once it closed.
    platform::WindowHandle handle() const { return m_window; }

    // The events other threads post: the main window's log-off, Connect and
    // close; a status text, private chat line or address becomes a line;
    // the rest has no window to reach here.
    void OnUiEvent(ui::UiEvent event) override;

private:
    platform::MessageResult Handle(uint32_t message, platform::WParam wParam,
                                   platform::LParam lParam);
    void Close();
    void LogOff(const char* why);
    void Disconnect();
    bool LinkHost(const platform::CopyData& block);
    // The delivery controller while a delivery mode is set, else null.
    CDeliveryGluey* ActiveDelivery() const;

    HeadlessOutput& m_output;
    Hooks m_hooks;
    platform::WindowHandle m_window = 0;
    bool m_closing = false;
    // The last log-off was a delivery's: a second one, not logged on since,
    // has nothing left to end.
    bool m_deliveryLoggedOff = false;
};

} // namespace vsm::shell
