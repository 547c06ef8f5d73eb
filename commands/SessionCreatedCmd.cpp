/*
 * Stores the new studio project's id in the services; without services nothing is stored, yet the
 * session result is returned just the same.
 */
#include "commands/SessionCreatedCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CSessionCreatedCmd::Execute() {
    CCmdLogScope scope("CSessionCreatedCmd::Execute");
    if (ICmdServices* services = GetCmdServices())
        services->SetStudioProjectId(GetProjectId());
    return VSM_CMD_SESSION_RESULT;
}

const CId& CSessionCreatedCmd::GetClassId() const {
    return CLSID_STUDIO_PROJECT_CREATE_NOTIFICATION_CMD;
}
