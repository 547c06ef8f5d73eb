#include "objectmodel/IObjectServices.h"

#include "objectmodel/ObjectRegistry.h"

IObjectServices* g_objectServices = nullptr;
std::atomic<IObjectServices*> g_handleServices{nullptr};

void SetObjectServices(IObjectServices* services) {
    g_objectServices = services;
    g_handleServices.store(services, std::memory_order_release);
}

void WithdrawObjectServicesFromHandles() {
    // The change waits for every handle call under way, and holds new ones
    // off until the facade is gone from their reach.
    const CObjectRegistry::ChangeSection change;
    g_handleServices.store(nullptr, std::memory_order_release);
}
