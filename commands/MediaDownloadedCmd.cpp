#include "commands/MediaDownloadedCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#include "commands/MediaCmdSupport.h"
#include "media/VqsAsset.h"

int32_t CMediaDownloadedCmd::Execute() {
    CCmdLogScope scope("CMediaDownloadedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    // The host hears of the download even when the asset is gone.
    services->OnMediaDownloaded(GetAssetId(), GetRenderClass());
    if (!ServicesStillExist(services))
        return VSM_S_CMD_EXECUTED;
    if (IVsmNotifications* host = services->GetNotifications())
        host->OnMediaDownloaded(GetAssetId(), GetRenderClass());
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDownloadedCmd::GetClassId() const {
    return CLSID_MEDIA_DOWNLOADED_NOTIFICATION_CMD;
}
