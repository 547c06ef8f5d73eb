#include "commands/SessionDownloadFailedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CSessionDownloadFailedCmd::Execute() {
    CCmdLogScope scope("CSessionDownloadFailedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CSessionDownloadFailedCmd::GetClassId() const {
    return CLSID_PROJECT_RECEIVE_FAILED_NOTIFICATION_CMD;
}
