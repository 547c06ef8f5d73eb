#include "commands/LoadSessionRequestCmd.h"

#include "channel/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CLoadSessionRequestCmd::Execute() {
    CCmdLogScope scope("CLoadSessionRequestCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    // A host that listens decides; otherwise the session is loaded at once
    // (refused while nobody is logged on).
    if (IVsmNotifications3* host = services->GetNotifications3())
        host->OnLoadSessionRequest(GetRequest());
    else
        services->LoadSession(GetRequest());
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoadSessionRequestCmd::GetClassId() const {
    return CLSID_LOAD_SESSION_REQUEST_NOTIFICATION_CMD;
}
