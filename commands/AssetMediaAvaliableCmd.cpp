#include "commands/AssetMediaAvaliableCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CAssetMediaAvaliableCmd::Execute() {
    CCmdLogScope scope("CAssetMediaAvaliableCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CAssetMediaAvaliableCmd::GetClassId() const {
    return CLSID_ASSET_MEDIA_AVAILABLE_NOTIFICATION_CMD;
}
