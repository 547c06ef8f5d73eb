#include "commands/SessionDeletedCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CSessionDeletedCmd::Execute() {
    CCmdLogScope scope("CSessionDeletedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    if (ICmdServices* services = GetCmdServices())
        services->SetStudioProjectId(CId::NoId());
#endif
    return VSM_CMD_SESSION_RESULT;
}

const CId& CSessionDeletedCmd::GetClassId() const {
    return CLSID_STUDIO_PROJECT_DELETE_NOTIFICATION_CMD;
}

void CSessionDeletedCmd::Send() {
    CCmdLogScope scope("CSessionDeletedCmd::Send");
    IMessenger::GetMessenger()->SendMsg(MSG_SESSION_DELETED, HANDLER_SERVICES, false, false);
}

void CSessionDeletedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_SESSION_DELETED, VSM_MSG_HEADER_SIZE,
                          CCmdBlockReader::PayloadWords::None, "CSessionDeletedCmd::Initialize");
}
