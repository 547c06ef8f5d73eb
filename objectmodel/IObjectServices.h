#pragma once

#include "foundation/Id.h"
#include "foundation/RenderClasses.h"
#include "foundation/VesmarId.h"

#include <cstdint>
#include <string>

class CVqsObject;
class IVsmNotifications4;
class IVsmSessionInfo;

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
    // Null outside a session.
    virtual IVsmSessionInfo* GetCurrentSessionInfo() = 0;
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

// Set by SetObjectServices only. Everything runs on the host's thread: no
// atomic needed.
extern IObjectServices* g_objectServices;

// The facade while it lives, else null. In line: every handle call asks.
inline IObjectServices* GetObjectServices() {
    return g_objectServices;
}
void SetObjectServices(IObjectServices* services);
