/*
 * Carries events from any thread to the user-interface thread and maps each event type to its
 * window message number. A posted event is moved into a task for the dispatcher, and that task
 * hands it to the registered sink.
 */
#include "transport/UiEvents.h"

#include "platform/dispatch/Dispatcher.h"
#include "transport/ShellMessages.h"

#include <atomic>

namespace vsm::ui {
namespace {

// Borrowed, not owned. Atomic, so it can be read and replaced without a lock.
std::atomic<IUiEventSink*> g_sink{nullptr};

// Joins several lambdas into one visitor by inheriting all their call operators.
template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

// There is no catch-all handler, so a type added to UiEvent does not compile until it gets a
// number here.
uint32_t MessageOf(const UiEvent& event) {
    return std::visit(Overloaded{
                          [](const PackComplete&) { return WM_VC_PACK_COMPLETE; },
                          [](const Connect&) { return WM_VC_CONNECT; },
                          [](const ShowPreferences&) { return WM_VC_SHOW_PREFERENCES; },
                          [](const AskSessionKey&) { return WM_VC_ASK_SESSION_KEY; },
                          [](const UserListChanged&) { return WM_VC_USER_LIST_CHANGED; },
                          [](const RenderingDone&) { return WM_VC_RENDERING_DONE; },
                          [](const ProcessLinkFile&) { return WM_VC_PROCESS_LINK_FILE; },
                          [](const CloseWindow&) { return WM_VC_CLOSE_WINDOW; },
                          [](const LogOff&) { return WM_VC_LOGOFF; },
                          [](const SetStatusText&) { return WM_VC_SET_STATUS_TEXT; },
                          [](const ShowReconnect&) { return WM_VC_SHOW_RECONNECT; },
                          [](const ChatLine&) { return WM_VC_CHAT_LINE; },
                          [](const OpenUrl&) { return WM_VC_OPEN_URL; },
                          [](const CreateStatusWindow&) { return WM_VC_CREATE_STATUS_WINDOW; },
                          [](const SetLoginPage&) { return WM_VC_SET_LOGIN_PAGE; },
                          [](const DeliveryLoggedOn&) { return WM_VC_DELIVERY_LOGGED_ON; },
                          [](const CloseStatusWindow&) { return WM_VC_CLOSE_STATUS_WINDOW; },
                      },
                      event);
}

void SetUiEventSink(IUiEventSink* sink) {
    g_sink = sink;
}

bool PostUiEvent(UiEvent event) {
    platform::Dispatcher* dispatcher = platform::uiDispatcher();
    if (!dispatcher)
        return false;
    // The task must be copyable; the event moves through a shared holder.
    auto holder = std::make_shared<UiEvent>(std::move(event));
    return dispatcher->post([holder] {
        // The sink is looked up when the task runs, not when it is posted. An event queued before
        // a change of sink goes to the new one, and with no sink set it is dropped, although
        // posting returned true.
        if (IUiEventSink* sink = g_sink.load())
            sink->OnUiEvent(std::move(*holder));
    });
}

} // namespace vsm::ui
