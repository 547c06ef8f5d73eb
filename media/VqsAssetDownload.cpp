// Downloads of the asset's media into the cache or a named folder, and what
// follows when the control application has written them.
#include "media/VqsAsset.h"

#include "cache/CacheServices.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "media/MediaFile.h"
#include "media/VqsAssetShared.h"
#include "media/VqsRendering.h"
#include "objectmodel/IObjectServices.h"
#include "platform/CalendarTime.h"
#include "platform/FileTimes.h"

#include <cstdio>
#include <memory>

using vsm::media::CheckNamedFolder;

namespace {

// The state a download fetches: source media is never compressed.
RendStateType DownloadState(RendClassType renderClass) {
    return renderClass == ASSET_SOURCE_REND_CLASS ? ASSET_DECOMPRESSED_REND_STATE
                                                  : ASSET_COMPRESSED_REND_STATE;
}

} // namespace

int32_t CVqsAsset::CheckDownloadable() {
    IObjectServices* services = GetObjectServices();
    if (services && services->HasQueuedProjectChange())
        return VSM_E_PROJECT_SCHEDULED_FOR_DELETION;
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    bool macOnly = false;
    GetBoolProperty(PROP_MAC_ONLY, &macOnly);
    return macOnly ? VSM_E_MAC_ONLY_FILE : VSM_OK;
}

int32_t CVqsAsset::Download(RendClassType renderClass,
                            const std::function<CVsmFileLocator()>& makeTarget) {
    CVqsRendering* rendering = GetRendering(renderClass);
    CVsmFileLocator target = makeTarget();
    if (target.IsCut())
        return VSM_E_FILE_NAME;
    // The control application writes the target whether or not it is there,
    // and takes a file of the listed size there for media already here: made
    // here under a name no other file holds, it is this request's alone, even
    // when another asset's request of the same source name made its name at
    // the same moment. A name that cannot be had refuses the request.
    const bool madeTarget = IsFileBased();
    if (madeTarget) {
        if (const int32_t refused = ClaimTarget(makeTarget, target))
            return refused;
    }
    const std::unique_ptr<MediaDownloadRequest> request =
        rendering->CreateDownloadRequest(GetObjectId(), &target);
    const int32_t result = request ? rendering->RequestDownload(*request) : VSM_E_NO_CACHE_FOLDER;
    // Nothing will be written there: an empty file left behind would pass for
    // media and push the next request's name to a numbered variant.
    if (madeTarget && result != VSM_OK)
        std::remove(target.GetPath());
    return result;
}

int32_t CVqsAsset::RequestMedia(RendClassType renderClass) {
    bool alreadyHere = false;
    const int32_t result = RequestMediaUnreported(renderClass, &alreadyHere);
    if (alreadyHere) {
        if (IObjectServices* services = GetObjectServices())
            services->QueueMediaDownloaded(GetObjectId(), renderClass);
    }
    return result;
}

int32_t CVqsAsset::RequestMediaUnreported(RendClassType renderClass, bool* alreadyHere) {
    *alreadyHere = false;
    if (const int32_t result = CheckRequestFolder())
        return result;
    if (const int32_t result = CheckDownloadable())
        return result;
    if (!IsFileBased()) {
        bool local = false;
        IsMediaLocal(renderClass, ASSET_DECOMPRESSED_REND_STATE, &local);
        // Memory media that is here already needs no download: it is
        // reported as downloaded, through the command queue as a finished
        // download is.
        if (local) {
            *alreadyHere = true;
            return VSM_OK;
        }
    }
    if (!GetRendering(renderClass))
        return VSM_E_OBJECT_NOT_FOUND;
    const std::string sourceName = GetSourceFileName();
    return Download(renderClass, [&] {
        return CCacheServices::MakeMediaPath(sourceName, renderClass, DownloadState(renderClass),
                                             true);
    });
}

int32_t CVqsAsset::RequestMediaToLocator(RendClassType renderClass, const CVsmFileLocator* folder) {
    if (const int32_t result = CheckRequestFolder())
        return result;
    if (const int32_t result = CheckNamedFolder(folder))
        return result;
    if (const int32_t result = CheckDownloadable())
        return result;
    if (!GetRendering(renderClass))
        return VSM_E_OBJECT_NOT_FOUND;
    const std::string sourceName = GetSourceFileName();
    return Download(renderClass, [&] {
        return CCacheServices::MakeMediaPathIn(sourceName, *folder, renderClass,
                                               DownloadState(renderClass));
    });
}

int32_t CVqsAsset::OnMediaDownloaded(RendClassType renderClass) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVqsAsset::OnMediaDownloaded");
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering)
        return VSM_E_OBJECT_NOT_FOUND;
    int32_t state = 0;
    rendering->GetInt32Property(PROP_MEDIA_STATE, &state);
    const int32_t result = rendering->UpdateLocator(state);
    // Media that was not taken keeps the file it had, and its times.
    if (result < 0)
        return result;
    CVsmFileLocator media;
    rendering->GetMedia(DownloadState(renderClass), &media);
    if (IsFileBased()) {
        // Without a media date the file keeps its times.
        const int32_t dated = SetFileToMediaDate(media.GetPath());
        if (dated == VSM_E_UNKNOWN)
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Failed changing modification and creation time. Invalid File: "
                        << media.GetPath());
        if (renderClass == ASSET_SOURCE_REND_CLASS)
            OnMediaFileSet(media);
    }
    return result;
}

int32_t CVqsAsset::SetFileToMediaDate(const std::string& path) {
    struct tm date {};
    if (const int32_t result = GetMediaDate(&date, false))
        return result;
    // The stored date is UTC: taken as such, the autumn's repeated local hour
    // cannot move the file by an hour.
    const auto when = vsm::platform::utcCalendarTime(date);
    if (!when || !vsm::platform::setFileModificationTime(path, *when))
        return VSM_E_UNKNOWN;
    return VSM_OK;
}
