#include "commands/MediaDecompressedCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "foundation/LogScope.h"

#include "commands/MediaCmdSupport.h"
#include "foundation/VsmFileLocator.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/ObjectRegistry.h"

int32_t CMediaDecompressedCmd::Execute() {
    CCmdLogScope scope("CMediaDecompressedCmd::Execute");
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
        TellRenderingOutcome(*services, RenderingRequest::Decompression, stream.assetId,
                             stream.renderClass, *result);
    return VSM_S_CMD_EXECUTED;
}

std::optional<int32_t> CMediaDecompressedCmd::Apply(ICmdServices& services,
                                                    const RenderingStream& stream) {
    if (!stream.headRead)
        return VSM_E_UNKNOWN;
    CVqsAsset* asset = FindLiveAsset(services, stream.assetId);
    if (!asset)
        return VSM_E_OBJECT_NOT_FOUND;
    const RendClassType renderClass = stream.renderClass;
    // Asked before the pending state goes: the media is judged by the target
    // its request made (in a folder the host named, or in the cache as it was
    // then), wherever the cache has moved since.
    const std::string target = asset->RenderingTarget(renderClass, stream.mediaPath);
    if (stream.complete && target.empty() && !asset->PendingRenderingTarget(renderClass).empty()) {
        // Another request's answer (one that ended already, repeated): the
        // running request waits for its own, and nothing else changes. A
        // damaged answer cannot be told apart and still ends the request.
        VSM_LOG(LOG_LEVEL_WARNING, "Answer for " << stream.mediaPath
                                                 << " is not the running decompression's; ignored");
        return std::nullopt;
    }
    // Whatever follows, the decompression of the class is over.
    asset->RenderingEnded(renderClass);
    if (!stream.complete)
        return VSM_E_UNKNOWN;
    // Only a rendering of the asset named: another asset's is not rewritten.
    CVqsRendering* rendering = FindLiveRendering(services, stream.renderingId);
    if (!rendering || rendering->GetParent() != asset)
        return VSM_E_OBJECT_NOT_FOUND;
    std::string checked;
    if (const int32_t refused = CheckRenderedMedia(stream.mediaPath, target, checked))
        return refused;
    // The media first: a rendering that cannot take the file stays as it was.
    const CVsmFileLocator media(checked.c_str());
    const int32_t taken = rendering->SetMediaFile(ASSET_DECOMPRESSED_REND_STATE, &media, false);
    if (taken != VSM_OK)
        return taken;
    rendering->SetClass(renderClass, false);
    asset->ApplyPostFlags();
    SetMediaDate(asset, media);
    TakeRenderingDetails(*rendering, stream);
    return VSM_OK;
}

const CId& CMediaDecompressedCmd::GetClassId() const {
    return CLSID_MEDIA_DECOMPRESSED_NOTIFICATION_CMD;
}
