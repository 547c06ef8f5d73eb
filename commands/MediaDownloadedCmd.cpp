#include "commands/MediaDownloadedCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "foundation/ErrorTable.h"

#include "commands/MediaCmdSupport.h"
#include "media/VqsAsset.h"

int32_t CMediaDownloadedCmd::Execute() {
    CCmdLogScope scope("CMediaDownloadedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    const int32_t taken = services->OnMediaDownloaded(GetAssetId(), GetRenderClass());
    if (!ServicesStillExist(services))
        return VSM_S_CMD_EXECUTED;
    IVsmNotifications* host = services->GetNotifications();
    if (!host)
        return VSM_S_CMD_EXECUTED;
    // The host hears of a download only when its media was taken; media that
    // was refused, or an asset that is gone, is a failed download.
    if (taken >= 0)
        host->OnMediaDownloaded(GetAssetId(), GetRenderClass());
    else
        host->OnMediaDownloadFailed(GetAssetId(), GetRenderClass(), taken,
                                    VsmErrorDescription(taken).c_str());
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDownloadedCmd::GetClassId() const {
    return CLSID_MEDIA_DOWNLOADED_NOTIFICATION_CMD;
}
