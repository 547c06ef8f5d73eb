#include "objectmodel/IObjectServices.h"

#include "objectmodel/ObjectRegistry.h"

#include <condition_variable>
#include <mutex>

IObjectServices* g_objectServices = nullptr;
std::atomic<IObjectServices*> g_handleServices{nullptr};

namespace {

// The holds of every thread, and of the calling one.
std::mutex g_holdsMutex;
std::condition_variable g_holdEnded;
int g_holds = 0;
thread_local int t_holds = 0;

} // namespace

void SetObjectServices(IObjectServices* services) {
    g_objectServices = services;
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
    std::unique_lock lock(g_holdsMutex);
    g_holdEnded.wait(lock, [] { return g_holds == t_holds; });
}

CHandleServicesHold::CHandleServicesHold() : m_services(GetHandleServices()) {
    if (!m_services)
        return;
    const std::lock_guard lock(g_holdsMutex);
    ++g_holds;
    ++t_holds;
}

CHandleServicesHold::~CHandleServicesHold() {
    if (!m_services)
        return;
    {
        const std::lock_guard lock(g_holdsMutex);
        --g_holds;
        --t_holds;
    }
    g_holdEnded.notify_all();
}
