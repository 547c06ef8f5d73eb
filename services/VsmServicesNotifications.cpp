// The host's side of the data-notification queue: the window that hears of
// pending notifications, and the pull of one notification at a time.
#include "services/VsmServices.h"

#include "commands/IEventQueueHandler.h"
#include "commands/IEventQueueHandlerEvents.h"
#include "foundation/ErrorCodes.h"
#include "objectmodel/ServicesCall.h"

namespace {

// The queue, which the facade makes with itself; a missing one is the
// failure the queue's own lock time-out would give.
IEventQueueHandler& RequireQueue(const char* context) {
    IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler();
    if (!handler)
        VSM_SERVICES_THROW(VSM_E_UNKNOWN, context);
    return *handler;
}

} // namespace

void CVsmServices::CreateEventQueue() {
    if (IEventQueueHandler* handler = IEventQueueHandler::CreateEventQueueHandler())
        handler->SetEventsHandler(IEventQueueHandlerEvents::CreateEventQueueHandlerEvents());
}

void CVsmServices::DeleteEventQueue() {
    IEventQueueHandler::DeleteEventQueueHandler();
}

void CVsmServices::SetNotificationWindow(uint32_t window, uint32_t message) {
    if (IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler())
        handler->SetNotifyWindow(window, message);
}

int32_t CVsmServices::GetNumberOfDataNotifications() {
    CServicesCall call("CVsmServices::GetNumberOfDataNotifications");
    int32_t count = 0;
    VSM_SERVICES_CHECK(
        RequireQueue("CVsmServices::GetNumberOfDataNotifications").GetPendingCount(count),
        "CVsmServices::GetNumberOfDataNotifications");
    return count;
}

int32_t CVsmServices::ProcessNextDataNotification() {
    CServicesCall call("CVsmServices::ProcessNextDataNotification");
    IEventQueueHandler& handler = RequireQueue("CVsmServices::ProcessNextDataNotification");
    // Logged off, only the removal of the project still reaches the host.
    const int32_t result = m_loggedOn ? handler.ProcessNext() : handler.ProcessNextProjectDelete();
    // The host may have deleted the services from its callback: nothing of
    // them is left to touch, and nothing is pending.
    if (GetInstance() != this)
        return 0;
    // A project load held back for the project's removal runs once that is done.
    if (!m_commandQueue.empty() && !ExecuteQueuedCommands())
        return 0;
    VSM_SERVICES_CHECK(result, "CVsmServices::ProcessNextDataNotification");
    int32_t count = 0;
    VSM_SERVICES_CHECK(handler.GetPendingCount(count), "CVsmServices::ProcessNextDataNotification");
    return count;
}
