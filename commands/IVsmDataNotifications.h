/*
 * Declares the two abstract interfaces through which the host hears about changed objects, one for
 * fades and cross-fades and one for the rest. CEventQueueHandlerEvents fetches the matching
 * interface from the facade for each notification and calls the operation whose name equals its
 * own. The object-change operations share one signature, object id then parent id, because a
 * single template calls them through member pointers.
 */
#pragma once

#include "foundation/RenderClasses.h"
#include "foundation/VesmarId.h"
#include "platform/Export.h"

// The host's interfaces for changes that other users made to the project. The
// object-change operations are called one at a time, from inside the host's own
// ProcessNextDataNotification; a deleted object can still be read during its
// delete call. Slot order is part of the interface; the library never destroys
// them.
class VSM_EXPORT IVsmDataNotifications {
public:
    virtual void OnCreateProjectStart(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnCreateProjectComplete(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateProject(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    // For this and the other delete operations, the object's local user data entry is removed only
    // after the call returns, provided the services still exist then.
    virtual void OnDeleteProject(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    // Arrangements come before custom data here but after clips in IEventQueueHandlerEvents. Calls
    // are matched by name, so the two orders need not agree, and this one must stay as it is for
    // hosts already built against it.
    virtual void OnCreateArrangement(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateArrangement(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnDeleteArrangement(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnCreateCustomData(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateCustomData(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnDeleteCustomData(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnCreateAsset(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateAsset(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnDeleteAsset(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnCreateClip(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateClip(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnDeleteClip(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnCreateTrack(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateTrack(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnDeleteTrack(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnCreateClipEvent(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateClipEvent(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnDeleteClipEvent(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    // These two carry a render class instead of a parent id and are called directly, without the
    // log lines of the other operations.
    virtual void OnAssetNewRendering(const CVesmarId& assetId, RendClassType renderClass) = 0;
    virtual void OnAssetMediaAvailable(const CVesmarId& assetId, RendClassType renderClass) = 0;

protected:
    // Protected and not virtual: it takes no slot in the table, and deleting a host object through
    // this interface does not compile.
    ~IVsmDataNotifications() = default;
};

// Fades and cross-fades, installed with SetVsmDataNotification2Handler.
class VSM_EXPORT IVsmDataNotifications2 {
public:
    // When the facade has no such interface, only fade and cross-fade notifications are dropped;
    // the other kinds still arrive through IVsmDataNotifications.
    virtual void OnCreateFade(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateFade(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnDeleteFade(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnCreateCrossFade(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnUpdateCrossFade(const CVesmarId& objectId, const CVesmarId& parentId) = 0;
    virtual void OnDeleteCrossFade(const CVesmarId& objectId, const CVesmarId& parentId) = 0;

protected:
    ~IVsmDataNotifications2() = default;
};
