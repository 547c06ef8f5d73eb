#include "commands/MediaCompressedCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "foundation/LogScope.h"

#include "commands/MediaCmdSupport.h"
#include "foundation/VsmFileLocator.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/ObjectRegistry.h"

int32_t CMediaCompressedCmd::Execute() {
    CCmdLogScope scope("CMediaCompressedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    const RenderingStream stream = ReadStream();
    std::optional<int32_t> result;
    {
        // The asset's renderings change while the host's handle calls on
        // other threads wait; the host hears of the outcome after.
        const CObjectRegistry::ChangeSection applying;
        result = Apply(*services, stream);
    }
    if (result)
        TellRenderingOutcome(*services, RenderingRequest::Compression, stream.assetId,
                             stream.renderClass, *result);
    return VSM_S_CMD_EXECUTED;
}

std::optional<int32_t> CMediaCompressedCmd::Apply(ICmdServices& services,
                                                  const RenderingStream& stream) {
    if (!stream.headRead)
        return VSM_E_UNKNOWN;
    CVqsAsset* asset = FindLiveAsset(services, stream.assetId);
    if (!asset)
        return VSM_E_OBJECT_NOT_FOUND;
    const RendClassType renderClass = stream.renderClass;
    if (!stream.complete) {
        asset->RenderingEnded(renderClass);
        return VSM_E_UNKNOWN;
    }
    // The media is judged by the target its request made, in the cache as it
    // was then, wherever the cache has moved since.
    const std::string target = asset->RenderingTarget(renderClass, stream.mediaPath);
    if (target.empty() && !asset->PendingRenderingTarget(renderClass).empty()) {
        // Another request's answer (one that ended already, repeated): the
        // running request waits for its own, and nothing else changes.
        VSM_LOG(LOG_LEVEL_WARNING,
                "Answer for " << stream.mediaPath << " is not the running compression's; ignored");
        return std::nullopt;
    }
    std::string checked;
    if (const int32_t refused = CheckRenderedMedia(stream.mediaPath, target, checked)) {
        asset->RenderingEnded(renderClass);
        return refused;
    }
    // The live rendering of the class is the one this compression replaces.
    CVqsRendering* replaced = asset->GetRendering(renderClass);
    CVqsRendering* rendering = nullptr;
    if (const int32_t refused = asset->CreateRendering(&rendering)) {
        asset->RenderingEnded(renderClass);
        return refused;
    }
    const CVsmFileLocator media(checked.c_str());
    rendering->SetClass(renderClass, false);
    const int32_t taken = rendering->SetMediaFile(ASSET_COMPRESSED_REND_STATE, &media, true);
    if (taken != VSM_OK) {
        // A rendering without its media must not be posted; it never was, so
        // it goes at once.
        rendering->Remove();
        asset->RenderingEnded(renderClass);
        return taken;
    }
    // One live rendering per class: the stale one goes, as when the source
    // media is set (at once when it was never posted).
    if (replaced && replaced != rendering)
        replaced->Remove();
    asset->ApplyPostFlags();
    SetMediaDate(asset, media);
    TakeRenderingDetails(*rendering, stream);
    asset->RenderingEnded(renderClass);
    return VSM_OK;
}

const CId& CMediaCompressedCmd::GetClassId() const {
    return CLSID_MEDIA_COMPRESSED_NOTIFICATION_CMD;
}
