/*
 * Helpers for commands that finish or fail a compression or decompression. They look up live
 * objects by id, check that a produced file may be taken, and report outcomes through the host
 * callback that matches the request. ReportRenderingFailed changes the asset first, inside a
 * registry change section, and calls the host only after that section has closed.
 */
#include "commands/MediaCmdSupport.h"

#include "cache/CacheServices.h"
#include "channel/RenderingStream.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/ObjectRegistry.h"

#include <sys/stat.h>

namespace {

// Placeholder values for an exception that has no source position to give.
constexpr int32_t kNoLine = -1;
constexpr char kNoSourceFile[] = "Unknown File";
constexpr char kNoContext[] = "Undetermined";

} // namespace

CVqsAsset* FindLiveAsset(ICmdServices& services, const CId& id) {
    // The cast gives null both for a missing object and for one of another type.
    return dynamic_cast<CVqsAsset*>(services.FindLiveObject(id));
}

CVqsRendering* FindLiveRendering(ICmdServices& services, const CId& id) {
    return dynamic_cast<CVqsRendering*>(services.FindLiveObject(id));
}

int32_t CheckRenderedMedia(const std::string& path, const std::string& requestTarget,
                           std::string& taken) {
    struct stat entry {};
    // lstat looks at a link itself, so a dangling link counts as present here; an empty path is
    // refused before the call.
    if (path.empty() || ::lstat(path.c_str(), &entry) != 0)
        return VSM_E_FILE_NOT_FOUND;
    // Deleting the local media removes the file: it must be the cache's own.
    taken = requestTarget.empty() ? CCacheServices::FileInCache(path) : requestTarget;
    return taken.empty() ? VSM_E_FILE_NAME : VSM_OK;
}

CVsmNonFatalException MediaFailure(int32_t code, const CId& assetId) {
    return CVsmNonFatalException(code, assetId, kNoLine, kNoSourceFile, kNoContext);
}

// MediaFailure is called only on the two failure branches, so a success creates no exception and
// logs none.
void TellRenderingOutcome(ICmdServices& services, RenderingRequest request, const CId& assetId,
                          RendClassType renderClass, int32_t result) {
    IVsmNotifications* host = services.GetNotifications();
    if (!host)
        return;
    const bool compression = request == RenderingRequest::Compression;
    if (result == VSM_OK && compression)
        host->OnMediaCompressed(assetId, renderClass);
    else if (result == VSM_OK)
        host->OnMediaDecompressed(assetId, renderClass);
    else if (compression)
        host->OnMediaCompressFailed(assetId, renderClass, MediaFailure(result, assetId));
    else
        host->OnMediaDecompressFailed(assetId, renderClass, MediaFailure(result, assetId));
}

void ReportRenderingFailed(ICmdServices& services, RenderingRequest request, const CId& assetId,
                           RendClassType renderClass, int32_t code) {
    {
        // Handle calls on other threads read the pending bits: they wait.
        const CObjectRegistry::ChangeSection clearing;
        // The asset may be gone by now; the failure is still logged and reported under its id.
        if (CVqsAsset* asset = FindLiveAsset(services, assetId))
            asset->RenderingEnded(renderClass);
    }
    // Made also without a host that listens: it logs the failure.
    const CVsmNonFatalException failure = MediaFailure(code, assetId);
    IVsmNotifications* host = services.GetNotifications();
    if (host && request == RenderingRequest::Compression)
        host->OnMediaCompressFailed(assetId, renderClass, failure);
    else if (host)
        host->OnMediaDecompressFailed(assetId, renderClass, failure);
}

void TakeRenderingDetails(CVqsRendering& rendering, const RenderingStream& stream) {
    rendering.SetRenderParams(stream.parameters.get(), false);
    rendering.SetMediaFormat(ASSET_COMPRESSED_REND_STATE, stream.compressedFormat.get(), false);
    rendering.SetMediaFormat(ASSET_DECOMPRESSED_REND_STATE, stream.decompressedFormat.get(), false);
    rendering.SetPlugInDesc(stream.plugIn, false);
}
