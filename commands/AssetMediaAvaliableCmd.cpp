#include "commands/AssetMediaAvaliableCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#ifndef VSM_CONTROL_BUILD
#include "commands/CmdServices.h"
#include "commands/IVsmDataNotifications.h"
#endif

int32_t CAssetMediaAvaliableCmd::Execute() {
    CCmdLogScope scope("CAssetMediaAvaliableCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (IVsmDataNotifications* host = services ? services->GetDataNotifications() : nullptr)
        host->OnAssetMediaAvailable(GetAssetId(), GetRenderClass());
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CAssetMediaAvaliableCmd::GetClassId() const {
    return CLSID_ASSET_MEDIA_AVAILABLE_NOTIFICATION_CMD;
}
