#include "commands/LeaveSessionCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/IMessenger.h"
#include "persistence/VsmMsgCodes.h"

int32_t CLeaveSessionCmd::Execute() {
    CCmdLogScope scope("CLeaveSessionCmd::Execute");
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
