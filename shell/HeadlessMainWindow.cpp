#include "shell/HeadlessMainWindow.h"

#include "control/IControlShell.h"
#include "control/IVsmControlServices.h"
#include "delivery/controller/DeliveryGluey.h"
#include "foundation/Memory.h"
#include "foundation/VsmException.h"
#include "persistence/Status.h"
#include "platform/window/Window.h"
#include "shell/HeadlessOutput.h"
#include "shell/HostLink.h"
#include "shell/StartUp.h"
#include "transport/ShellMessages.h"

namespace vsm::shell {
namespace {

// The title the services library finds the control application by.
constexpr char kMainWindowTitle[] = "VesmarControl";

std::string Describe(CVsmException& failure) {
    char* copy = failure.GetDescriptionCopy();
    const std::string text = copy ? copy : "";
    VsmDeallocate(copy);
    return text;
}

} // namespace

HeadlessMainWindow::HeadlessMainWindow(HeadlessOutput& output, Hooks hooks)
    : m_output(output), m_hooks(std::move(hooks)) {
    m_window = platform::createWindow(
        kMainWindowTitle,
        [this](platform::WindowHandle, uint32_t message, platform::WParam wParam,
               platform::LParam lParam) { return Handle(message, wParam, lParam); });
    if (m_window)
        platform::setMainWindow(m_window);
    ui::SetUiEventSink(this);
}

HeadlessMainWindow::~HeadlessMainWindow() {
    ui::SetUiEventSink(nullptr);
    if (!m_window)
        return;
    if (platform::mainWindow() == m_window)
        platform::setMainWindow(0);
    platform::destroyWindow(m_window);
}

platform::MessageResult HeadlessMainWindow::Handle(uint32_t message, platform::WParam wParam,
                                                   platform::LParam lParam) {
    switch (message) {
    case platform::WM_CLOSE:
        Close();
        return 0;
    case WM_VC_LOGOFF:
        LogOff("logging off");
        return 0;
    case platform::WM_COMMAND:
        if ((wParam & 0xFFFF) == ID_CONNECT_DISCONNECT)
            Disconnect();
        return 0;
    case platform::WM_COPYDATA:
        return lParam && LinkHost(*reinterpret_cast<const platform::CopyData*>(lParam)) ? 1 : 0;
    default:
        return 0;
    }
}

// The user's close, the services library's and a termination signal's alike:
// shut the services down and end the loop; the application tears down after.
void HeadlessMainWindow::Close() {
    if (m_closing)
        return;
    m_closing = true;
    m_output.Line("window", "closing");
    // Gone before the shut-down, which may take a while: a start meanwhile
    // finds no copy to hand its host to and waits for this one to end.
    if (platform::mainWindow() == m_window)
        platform::setMainWindow(0);
    platform::destroyWindow(m_window);
    m_window = 0;
    if (CDeliveryGluey* delivery = ActiveDelivery()) {
        delivery->ShutDown();
    } else if (IVsmControlServices* services = m_hooks.services()) {
        try {
            services->ShutDown();
        } catch (CVsmException& failure) {
            m_output.Line("message", Describe(failure));
        }
    }
    if (m_hooks.closed)
        m_hooks.closed();
}

CDeliveryGluey* HeadlessMainWindow::ActiveDelivery() const {
    CDeliveryGluey* delivery = m_hooks.delivery ? m_hooks.delivery() : nullptr;
    if (!delivery)
        return nullptr;
    const AppMode mode = CStatus::GetStatus()->GetMode();
    return mode == APP_MODE_SEND_DELIVERY || mode == APP_MODE_RECEIVE_DELIVERY ? delivery : nullptr;
}

void HeadlessMainWindow::LogOff(const char* why) {
    // Outside collaboration the delivery controller logs off, without the
    // Connect dialog.
    if (CDeliveryGluey* delivery = ActiveDelivery()) {
        m_output.Line("logoff", why);
        delivery->Logoff(false);
        m_deliveryLoggedOff = true;
        return;
    }
    IVsmControlServices* services = m_hooks.services();
    if (!services)
        return;
    // A finished receive asks twice (its controller and its last
    // transaction each post a log-off); the delivery's own log-off already
    // answered both, and the collaboration's would show the Connect dialog.
    if (m_deliveryLoggedOff && !services->IsLoggedOn())
        return;
    m_deliveryLoggedOff = false;
    m_output.Line("logoff", why);
    try {
        services->Logoff(true);
    } catch (CVsmException& failure) {
        m_output.Line("message", Describe(failure));
    }
}

// Connect/Disconnect: logged on, it logs off unless the host's work must not
// be broken off; logged off, the Connect dialog would open, and nobody
// answers it here.
void HeadlessMainWindow::Disconnect() {
    IVsmControlServices* services = m_hooks.services();
    if (!services)
        return;
    if (!services->IsLoggedOn()) {
        m_output.Line("connect", "not logged on; no Connect dialog without windows");
        return;
    }
    if (services->IsCriticalOperation()) {
        m_output.Line("message",
                      "Your Vesmar Powered [TM] application is performing a critical operation. "
                      "You must wait until it finishes before leaving the session.");
        return;
    }
    LogOff("disconnect");
}

bool HeadlessMainWindow::LinkHost(const platform::CopyData& block) {
    // Without windows nobody is there to agree to abandon what runs for the
    // file: it is refused, and the start that handed it over says so.
    if (block.tag == VC_COPYDATA_OPEN_FILE) {
        // The other start says so and fails; this copy's own run is fine.
        m_output.Line("hand-over", "a file another start handed over was not opened: this copy "
                                   "runs without windows");
        return false;
    }
    return LinkToHandedOverHost(block);
}

void HeadlessMainWindow::OnUiEvent(ui::UiEvent event) {
    if (std::holds_alternative<ui::DeliveryLoggedOn>(event)) {
        if (CDeliveryGluey* delivery = m_hooks.delivery ? m_hooks.delivery() : nullptr)
            delivery->OnLoggedOn();
    } else if (std::holds_alternative<ui::LogOff>(event)) {
        LogOff("logging off");
    } else if (std::holds_alternative<ui::Connect>(event)) {
        Disconnect();
    } else if (std::holds_alternative<ui::CloseWindow>(event)) {
        Close();
    } else if (auto* status = std::get_if<ui::SetStatusText>(&event)) {
        m_output.Line("status", status->text ? *status->text : std::string());
    } else if (auto* chat = std::get_if<ui::ChatLine>(&event)) {
        m_output.Line("private chat " + std::to_string(chat->userNumber),
                      chat->line ? *chat->line : std::string());
    } else if (auto* url = std::get_if<ui::OpenUrl>(&event)) {
        m_output.Line("url", url->url ? *url->url : std::string());
    } else if (auto* done = std::get_if<ui::RenderingDone>(&event)) {
        if (done->finish)
            done->finish();
    } else {
        m_output.Line("event", std::to_string(ui::MessageOf(event)) + " has no window here");
    }
}

} // namespace vsm::shell
