#include "commands/MediaDecompressFailedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#ifndef VSM_CONTROL_BUILD
#include "commands/MediaCmdSupport.h"
#include "media/VqsAsset.h"
#endif

int32_t CMediaDecompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaDecompressFailedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    if (CVqsAsset* asset = FindLiveAsset(*services, GetAssetId()))
        asset->ClearRenderingPending(GetRenderClass());
    // Made also without a host that listens: it logs the failure.
    const CVsmNonFatalException failure = MediaFailure(GetError(), GetAssetId());
    if (IVsmNotifications* host = services->GetNotifications())
        host->OnMediaDecompressFailed(GetAssetId(), GetRenderClass(), failure);
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDecompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_DECOMPRESSION_FAILED_NOTIFICATION_CMD;
}
