#include "commands/MediaDownloadFailedCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#include "cache/CacheServices.h"
#include "commands/MediaCmdSupport.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/ObjectRegistry.h"
#include "platform/FileTimes.h"

#include <cstdio>
#include <filesystem>

namespace {

// Removes the file at the path when it is a regular file holding nothing:
// what the download got before it failed is never thrown away.
void RemoveEmptyFile(const std::string& path) {
    if (path.empty())
        return;
    const auto status = vsm::platform::fileStatus(path);
    if (status && status->isRegularFile && status->size == 0)
        std::remove(path.c_str());
}

} // namespace

int32_t CMediaDownloadFailedCmd::Execute() {
    CCmdLogScope scope("CMediaDownloadFailedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    // The failed request's own target (one that holds nothing) is no longer
    // waited for, so that a later answer does not take it for its media, and
    // the empty file made for it goes, so that the next request takes its
    // name. Another request of the class keeps its own. The host's requests on other threads add
    // targets: they wait. Nothing here calls into the host.
    {
        const CObjectRegistry::ChangeSection taking;
        if (CVqsAsset* asset = FindLiveAsset(*services, GetAssetId())) {
            if (CVqsRendering* rendering = asset->GetRendering(GetRenderClass())) {
                const std::string target = rendering->TakeFailedDownloadTarget();
                if (m_removePartialTarget && !target.empty()) {
                    std::remove(target.c_str());
                    // And the part file the media was received into beside
                    // it, which no download will resume now.
                    CCacheServices::RemoveOutputTemporariesIn(
                        std::filesystem::path(target).parent_path().string());
                } else {
                    RemoveEmptyFile(target);
                }
            }
        }
    }
    if (IVsmNotifications* host = services->GetNotifications())
        host->OnMediaDownloadFailed(GetAssetId(), GetRenderClass(), GetError(), GetText().c_str());
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDownloadFailedCmd::GetClassId() const {
    return CLSID_MEDIA_DOWNLOAD_FAILED_NOTIFICATION_CMD;
}
