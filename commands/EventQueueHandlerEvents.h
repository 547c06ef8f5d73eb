#pragma once

#include "commands/IEventQueueHandlerEvents.h"

// The events object: hands each data notification to the host's interface of
// the facade, IVsmDataNotifications2 for fades and cross-fades and
// IVsmDataNotifications for everything else. Without a facade or without the
// interface the notification is dropped after its log line. What the host
// throws passes to the caller.
class CEventQueueHandlerEvents : public IEventQueueHandlerEvents {
public:
    void OnCreateProjectStart(const CId& objectId, const CId& parentId) override;
    void OnCreateProjectComplete(const CId& objectId, const CId& parentId) override;
    void OnUpdateProject(const CId& objectId, const CId& parentId) override;
    void OnDeleteProject(const CId& objectId, const CId& parentId) override;
    void OnCreateCustomData(const CId& objectId, const CId& parentId) override;
    void OnUpdateCustomData(const CId& objectId, const CId& parentId) override;
    void OnDeleteCustomData(const CId& objectId, const CId& parentId) override;
    void OnCreateAsset(const CId& objectId, const CId& parentId) override;
    void OnUpdateAsset(const CId& objectId, const CId& parentId) override;
    void OnDeleteAsset(const CId& objectId, const CId& parentId) override;
    void OnCreateClip(const CId& objectId, const CId& parentId) override;
    void OnUpdateClip(const CId& objectId, const CId& parentId) override;
    void OnDeleteClip(const CId& objectId, const CId& parentId) override;
    void OnCreateArrangement(const CId& objectId, const CId& parentId) override;
    void OnUpdateArrangement(const CId& objectId, const CId& parentId) override;
    void OnDeleteArrangement(const CId& objectId, const CId& parentId) override;
    void OnCreateTrack(const CId& objectId, const CId& parentId) override;
    void OnUpdateTrack(const CId& objectId, const CId& parentId) override;
    void OnDeleteTrack(const CId& objectId, const CId& parentId) override;
    void OnCreateClipEvent(const CId& objectId, const CId& parentId) override;
    void OnUpdateClipEvent(const CId& objectId, const CId& parentId) override;
    void OnDeleteClipEvent(const CId& objectId, const CId& parentId) override;
    void OnCreateFade(const CId& objectId, const CId& parentId) override;
    void OnUpdateFade(const CId& objectId, const CId& parentId) override;
    void OnDeleteFade(const CId& objectId, const CId& parentId) override;
    void OnCreateCrossFade(const CId& objectId, const CId& parentId) override;
    void OnUpdateCrossFade(const CId& objectId, const CId& parentId) override;
    void OnDeleteCrossFade(const CId& objectId, const CId& parentId) override;
    // Both return 0x00040106 in every case, and log nothing.
    int32_t OnAssetNewRendering(const CId& assetId, RendClassType renderClass) override;
    int32_t OnAssetMediaAvailable(const CId& assetId, RendClassType renderClass) override;
};
