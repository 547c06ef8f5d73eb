/*
 * Ends the load request and passes a failed session load on to the host.
 */
#include "commands/LoadSessionFailedCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CLoadSessionFailedCmd::Execute() {
    CCmdLogScope scope("CLoadSessionFailedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    services->EndSessionLoadRequest();
    // Set before the host call, so the text is already with the services when OnLoadSessionFailed
    // runs, which gets only the error code.
    services->SetLastErrorText(GetText());
    if (IVsmNotifications3* host = services->GetNotifications3())
        host->OnLoadSessionFailed(GetError());
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoadSessionFailedCmd::GetClassId() const {
    return CLSID_LOAD_SESSION_FAILED_NOTIFICATION_CMD;
}
