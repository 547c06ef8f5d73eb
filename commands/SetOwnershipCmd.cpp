#include "commands/SetOwnershipCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CSetOwnershipCmd::Execute() {
    CCmdLogScope scope("CSetOwnershipCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CSetOwnershipCmd::GetClassId() const {
    return CLSID_SET_OWNERSHIP_NOTIFICATION_CMD;
}
