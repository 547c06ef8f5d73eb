#include "commands/IEventQueueHandlerEvents.h"

#include "commands/EventQueueHandlerEvents.h"

#include <memory>

namespace {

// The process's events object; it holds no state and lives until the process
// ends unless deleted.
std::unique_ptr<IEventQueueHandlerEvents>& Events() {
    static std::unique_ptr<IEventQueueHandlerEvents> events;
    return events;
}

} // namespace

IEventQueueHandlerEvents* IEventQueueHandlerEvents::CreateEventQueueHandlerEvents() {
    if (!Events())
        Events() = std::make_unique<CEventQueueHandlerEvents>();
    return Events().get();
}

IEventQueueHandlerEvents* IEventQueueHandlerEvents::GetEventQueueHandlerEvents() {
    return Events().get();
}

void IEventQueueHandlerEvents::DeleteEventQueueHandlerEvents() {
    Events().reset();
}
