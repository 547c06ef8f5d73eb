/*
 * Tells the host's data notifications which asset and render class have media, reading both from
 * the base class's block. When the services or their notifications are absent, the command still
 * reports VSM_S_CMD_EXECUTED.
 */
#include "commands/AssetMediaAvaliableCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#include "commands/CmdServices.h"
#include "commands/IVsmDataNotifications.h"

int32_t CAssetMediaAvaliableCmd::Execute() {
    CCmdLogScope scope("CAssetMediaAvaliableCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (IVsmDataNotifications* host = services ? services->GetDataNotifications() : nullptr)
        host->OnAssetMediaAvailable(GetAssetId(), GetRenderClass());
    return VSM_S_CMD_EXECUTED;
}

const CId& CAssetMediaAvaliableCmd::GetClassId() const {
    return CLSID_ASSET_MEDIA_AVAILABLE_NOTIFICATION_CMD;
}
