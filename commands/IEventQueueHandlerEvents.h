#pragma once

#include "foundation/Id.h"
#include "foundation/RenderClasses.h"

#include <cstdint>

// What the event queue handler calls to hand one data notification to the
// host: one operation per object kind and change, grouped by kind (custom data
// before assets, arrangements after clips), each forwarding to the host's
// operation of the same name. One object serves the whole process.
class IEventQueueHandlerEvents {
public:
    // The process's events object, made on the first call.
    static IEventQueueHandlerEvents* CreateEventQueueHandlerEvents();
    // The object, or null before it is made.
    static IEventQueueHandlerEvents* GetEventQueueHandlerEvents();
    // Destroys the object and forgets it.
    static void DeleteEventQueueHandlerEvents();

    virtual void OnCreateProjectStart(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateProjectComplete(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateProject(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteProject(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateCustomData(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateCustomData(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteCustomData(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateAsset(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateAsset(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteAsset(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateClip(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateClip(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteClip(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateArrangement(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateArrangement(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteArrangement(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateTrack(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateTrack(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteTrack(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateClipEvent(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateClipEvent(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteClipEvent(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateFade(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateFade(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteFade(const CId& objectId, const CId& parentId) = 0;
    virtual void OnCreateCrossFade(const CId& objectId, const CId& parentId) = 0;
    virtual void OnUpdateCrossFade(const CId& objectId, const CId& parentId) = 0;
    virtual void OnDeleteCrossFade(const CId& objectId, const CId& parentId) = 0;
    virtual int32_t OnAssetNewRendering(const CId& assetId, RendClassType renderClass) = 0;
    virtual int32_t OnAssetMediaAvailable(const CId& assetId, RendClassType renderClass) = 0;

    virtual ~IEventQueueHandlerEvents() = default;

protected:
    IEventQueueHandlerEvents() = default;
    IEventQueueHandlerEvents(const IEventQueueHandlerEvents&) = delete;
    IEventQueueHandlerEvents& operator=(const IEventQueueHandlerEvents&) = delete;
};
