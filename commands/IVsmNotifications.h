#pragma once

#include "foundation/IVsmSessionInfo.h"
#include "foundation/RenderClasses.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmException.h"
#include "foundation/VsmFileLocator.h"
#include "platform/Export.h"

#include <cstdint>

// The host's notification interfaces: the host implements them and hands them
// to CreateVsmServices; the library keeps plain pointers and calls them on the
// host's thread. Slot order is part of the interface. The library never
// destroys them, so their destructors are protected and hold no slot.

// Session, post and media events.
class VSM_EXPORT IVsmNotifications {
public:
    // A post finished; result is its outcome code.
    virtual void OnPostComplete(int32_t result) = 0;
    virtual void OnLoggedOff(const char* reason) = 0;
    // Always called with 0.
    virtual void OnLoggedOn(int32_t reserved) = 0;
    // Never called by the library.
    virtual void OnReserved() = 0;
    virtual void OnEnterSession() = 0;
    virtual void OnLeaveSession() = 0;
    virtual void OnStudioProjectCreated() = 0;
    virtual void OnStudioProjectDeleted() = 0;
    virtual void OnMediaDownloaded(const CVesmarId& assetId, RendClassType renderClass) = 0;
    virtual void OnMediaDownloadFailed(const CVesmarId& assetId, RendClassType renderClass,
                                       int32_t error, const char* text) = 0;
    virtual void OnMediaCompressed(const CVesmarId& assetId, RendClassType renderClass) = 0;
    virtual void OnMediaCompressFailed(const CVesmarId& assetId, RendClassType renderClass,
                                       const CVsmNonFatalException& failure) = 0;
    virtual void OnMediaDecompressed(const CVesmarId& assetId, RendClassType renderClass) = 0;
    virtual void OnMediaDecompressFailed(const CVesmarId& assetId, RendClassType renderClass,
                                         const CVsmNonFatalException& failure) = 0;

protected:
    ~IVsmNotifications() = default;
};

// Brackets around a batch of data notifications, and session download failures.
class VSM_EXPORT IVsmNotifications2 {
public:
    virtual void OnBeginDataNotifications(int32_t count) = 0;
    virtual void OnEndDataNotifications() = 0;
    virtual void OnSessionDownloadFailed(int32_t error) = 0;

protected:
    ~IVsmNotifications2() = default;
};

// Session loading and permissions.
class VSM_EXPORT IVsmNotifications3 {
public:
    // Never called by the library.
    virtual void OnFileLocator(CVsmFileLocator locator) = 0;
    virtual void OnSessionLoaded(IVsmSessionInfo* info) = 0;
    virtual void OnLoadSessionFailed(int32_t error) = 0;
    virtual void OnLoadSessionRequest(int32_t request) = 0;
    virtual void OnPermissionsChanged(PermissionLevel level, int32_t userId, int32_t sessionId) = 0;

protected:
    ~IVsmNotifications3() = default;
};

// Ownership inside a session. A host that gives this interface has the object
// model check edits against the session's ownership table. Users are the ids
// (0, 0, 0, user number); the id array is valid during the call only.
class VSM_EXPORT IVsmNotifications4 {
public:
    // Objects got a new holder, or were released when owner is the null id.
    virtual void OnOwnershipChanged(int32_t count, const CVesmarId* ids,
                                    const CVesmarId& owner) = 0;
    // Another user asks for objects that the local user holds.
    virtual void OnOwnershipRequested(int32_t count, const CVesmarId* ids,
                                      const CVesmarId& requester) = 0;

protected:
    ~IVsmNotifications4() = default;
};
