#include "commands/LeaveSessionCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CLeaveSessionCmd::Execute() {
    CCmdLogScope scope("CLeaveSessionCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_CMD_SESSION_RESULT;
    services->ClearSessionInfo();
    if (IVsmNotifications* host = services->GetNotifications()) {
        host->OnLeaveSession();
        if (!ServicesStillExist(services))
            return VSM_CMD_SESSION_RESULT;
    }
    services->CleanUpAfterLeaveStudio();
    // Out of the session is out of its studio: post receiving switched on
    // later must not receive a session that was left.
    services->SetInStudio(false);
    return VSM_CMD_SESSION_RESULT;
}

const CId& CLeaveSessionCmd::GetClassId() const {
    return CLSID_LEAVE_STUDIO_NOTIFICATION_CMD;
}
