#include "commands/DropUserCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CDropUserCmd::Execute() {
    CCmdLogScope scope("CDropUserCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CDropUserCmd::GetClassId() const {
    return CLSID_DROP_USER_NOTIFICATION_CMD;
}
