#include "objectmodel/IObjectServices.h"

#include "objectmodel/ObjectRegistry.h"

IObjectServices* g_objectServices = nullptr;
std::atomic<IObjectServices*> g_handleServices{nullptr};

namespace {

// The holds of every thread on the facade the handles find.
vsm::platform::WithdrawableCalls g_holds;

} // namespace

void SetObjectServices(IObjectServices* services) {
    g_objectServices = services;
    // Open before the handles can find the facade: a hold of it is admitted.
    if (services)
        g_holds.open();
    g_handleServices.store(services, std::memory_order_release);
}

void WithdrawObjectServicesFromHandles() {
    // The change waits for every handle call under way, and holds new ones
    // off until the facade is gone from their reach.
    {
        const CObjectRegistry::ChangeSection change;
        g_handleServices.store(nullptr, std::memory_order_release);
    }
    // Outside the change: a holding thread's report may still look objects
    // up, and make or destroy them, before its hold ends.
    g_holds.withdraw();
}

CHandleServicesHold::CHandleServicesHold() {
    IObjectServices* services = GetHandleServices();
    if (!services)
        return;
    // Inside the call's read section the facade found is not withdrawn yet,
    // so the hold is admitted; refused, it holds nothing.
    m_hold.emplace(g_holds);
    if (*m_hold)
        m_services = services;
    else
        m_hold.reset();
}
