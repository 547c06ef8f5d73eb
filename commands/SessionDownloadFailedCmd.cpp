/*
 * Passes the download error to the host through the second notification interface. Without
 * services or that interface the error is dropped, and the return value does not change.
 */
#include "commands/SessionDownloadFailedCmd.h"

#include "channel/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CSessionDownloadFailedCmd::Execute() {
    CCmdLogScope scope("CSessionDownloadFailedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (IVsmNotifications2* host = services ? services->GetNotifications2() : nullptr)
        host->OnSessionDownloadFailed(GetError());
    return VSM_S_CMD_EXECUTED;
}

const CId& CSessionDownloadFailedCmd::GetClassId() const {
    return CLSID_PROJECT_RECEIVE_FAILED_NOTIFICATION_CMD;
}
