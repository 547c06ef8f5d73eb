#pragma once

#include "foundation/Id.h"
#include "foundation/RenderClasses.h"
#include "foundation/VesmarId.h"
#include "platform/WithdrawableCalls.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class CVqsObject;
class IVsmNotifications4;

// What the internal objects and their media need of the services facade,
// which sits above them: the local user and session, the object registry and
// the media queues. The facade implements it and installs itself for as long as
// it lives.
class IObjectServices {
public:
    // The local user, as the host sees it; the name is a copy the caller frees.
    virtual CVesmarId GetUserId() = 0;
    virtual char* GetUserNameCopy() = 0;
    // What a new object records as its creator.
    virtual CVesmarId GetVendorProductId() = 0;
    virtual std::string GetVersionString() = 0;
    virtual bool IsPosting() = 0;
    // The current session's number, 0 outside a session. Handle calls on any
    // thread ask while the services' thread joins and leaves sessions: it is
    // copied out, never the session's information itself.
    virtual int32_t GetCurrentSessionNumber() = 0;
    // Set when the host takes part in ownership: the session's table then
    // decides who holds an object.
    virtual IVsmNotifications4* GetNotifications4() const = 0;
    // 0 when nobody holds the object.
    virtual int32_t GetObjectOwner(const CId& objectId) = 0;
    virtual std::string GetStudioUserName(int32_t userNumber) = 0;

    // The object registry.
    virtual bool RegisterObject(CVqsObject* object) = 0;
    virtual bool UnregisterObject(CId id, CVqsObject* object) = 0;
    virtual CVqsObject* FindObject(CId id) = 0;
    virtual CVqsObject* FindLiveObject(CId id) = 0;
    virtual void DeleteChildren(CVqsObject* object) = 0;

    // Media.
    // Some queued change concerns a project (it is about to be deleted).
    virtual bool HasQueuedProjectChange() = 0;
    // Tells the host, from the command queue as a finished download does, that
    // the asset's media is here.
    virtual void QueueMediaDownloaded(const CId& assetId, RendClassType renderClass) = 0;
    // Media that arrived inside a download and waits for the cache.
    virtual bool HasNoReceivedMedia() const = 0;
    virtual void WriteReceivedMedia() = 0;
    virtual std::string MakeCacheFileName(const CId& renderingId) = 0;

protected:
    ~IObjectServices() = default;
};

// Set by SetObjectServices only, on the host's thread. Read by the objects'
// own work, which runs on that thread or inside a handle's call that found the
// facade in GetHandleServices.
extern IObjectServices* g_objectServices;
// The facade as public handles find it. Handles may be called on any thread:
// it is withdrawn inside a registry change before the facade starts to go.
extern std::atomic<IObjectServices*> g_handleServices;

// The facade while it lives, else null.
inline IObjectServices* GetObjectServices() {
    return g_objectServices;
}
// The facade a handle's call may look through, else null. Read inside the
// call's registry read section, it stays whole until the section ends. In
// line: every handle call asks.
inline IObjectServices* GetHandleServices() {
    return g_handleServices.load(std::memory_order_acquire);
}
// Installs the facade for the objects and the handles alike, or removes it.
void SetObjectServices(IObjectServices* services);
// Takes the facade away from the handles first, at the start of its
// destruction: once this returns, no handle's call on another thread looks
// through it any more, every later one finds nothing, and every
// CHandleServicesHold of another thread has ended.
void WithdrawObjectServicesFromHandles();

// A handle call's hold on the facade past its read section, for a report it
// sends through the facade's command queue: the queue's commands make and
// destroy objects, which no read section may do, and call the host, whose
// callbacks may wait for its other threads' handle calls. Made inside the
// call's read section, it holds the facade the call found (null when the
// facade was withdrawn already). The facade's destruction on another thread
// waits until the hold ends; on the holding thread itself (the host deleting
// the services inside the report) it does not, and the queue sees its facade
// gone as it does after any callback.
class CHandleServicesHold {
public:
    CHandleServicesHold();
    CHandleServicesHold(const CHandleServicesHold&) = delete;
    CHandleServicesHold& operator=(const CHandleServicesHold&) = delete;

    IObjectServices* Get() const { return m_services; }

private:
    std::optional<vsm::platform::WithdrawableCalls::Call> m_hold;
    IObjectServices* m_services = nullptr;
};
