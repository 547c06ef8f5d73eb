/*
 * Passes the user's number and name from the block to the command services; without services it
 * does nothing and still reports VSM_S_CMD_EXECUTED.
 */
#include "commands/AddUserCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CAddUserCmd::Execute() {
    CCmdLogScope scope("CAddUserCmd::Execute");
    if (ICmdServices* services = GetCmdServices())
        services->AddStudioUser(GetUserNumber(), GetUserName());
    return VSM_S_CMD_EXECUTED;
}

const CId& CAddUserCmd::GetClassId() const {
    return CLSID_ADD_USER_NOTIFICATION_CMD;
}
