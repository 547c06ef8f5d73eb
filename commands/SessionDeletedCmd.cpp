/*
 * Resets the services' studio project id to the no-id value, the counterpart of storing one on
 * creation; the block's contents play no part in it.
 */
#include "commands/SessionDeletedCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CSessionDeletedCmd::Execute() {
    CCmdLogScope scope("CSessionDeletedCmd::Execute");
    if (ICmdServices* services = GetCmdServices())
        services->SetStudioProjectId(CId::NoId());
    return VSM_CMD_SESSION_RESULT;
}

const CId& CSessionDeletedCmd::GetClassId() const {
    return CLSID_STUDIO_PROJECT_DELETE_NOTIFICATION_CMD;
}
