#include "commands/RequestOwnershipCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CRequestOwnershipCmd::Execute() {
    CCmdLogScope scope("CRequestOwnershipCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CRequestOwnershipCmd::GetClassId() const {
    return CLSID_REQUEST_OWNERSHIP_NOTIFICATION_CMD;
}
