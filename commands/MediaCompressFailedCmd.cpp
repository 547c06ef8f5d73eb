#include "commands/MediaCompressFailedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#ifndef VSM_CONTROL_BUILD
#include "commands/MediaCmdSupport.h"
#include "media/VqsAsset.h"
#endif

int32_t CMediaCompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaCompressFailedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    if (CVqsAsset* asset = FindLiveAsset(*services, GetAssetId()))
        asset->ClearRenderingPending(GetRenderClass());
    // Made also without a host that listens: it logs the failure.
    const CVsmNonFatalException failure = MediaFailure(GetError(), GetAssetId());
    if (IVsmNotifications* host = services->GetNotifications())
        host->OnMediaCompressFailed(GetAssetId(), GetRenderClass(), failure);
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaCompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_COMPRESSION_FAILED_NOTIFICATION_CMD;
}
