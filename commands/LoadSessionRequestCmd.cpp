#include "commands/LoadSessionRequestCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CLoadSessionRequestCmd::Execute() {
    CCmdLogScope scope("CLoadSessionRequestCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoadSessionRequestCmd::GetClassId() const {
    return CLSID_LOAD_SESSION_REQUEST_NOTIFICATION_CMD;
}
