#include "commands/LeaveSessionCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CLeaveSessionCmd::Execute() {
    CCmdLogScope scope("CLeaveSessionCmd::Execute");
#ifndef VSM_CONTROL_BUILD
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
#endif
    return VSM_CMD_SESSION_RESULT;
}

const CId& CLeaveSessionCmd::GetClassId() const {
    return CLSID_LEAVE_STUDIO_NOTIFICATION_CMD;
}

void CLeaveSessionCmd::Send() {
    CCmdLogScope scope("CLeaveSessionCmd::Send");
    IMessenger::GetMessenger()->SendMsg(MSG_LEAVE_SESSION, HANDLER_SERVICES, false, false);
}

void CLeaveSessionCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LEAVE_SESSION, VSM_MSG_HEADER_SIZE,
                          CCmdBlockReader::PayloadWords::None, "CLeaveSessionCmd::Initialize");
}
