/*
 * Records a changed permission level in the current session's info when it concerns the local user
 * in that session, then passes the change to the host whichever way that test went. Without
 * services or the third notification interface nothing happens, not even the recording.
 */
#include "commands/PermissionsChangedCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"
#include "foundation/VsmSessionInfo.h"

int32_t CPermissionsChangedCmd::Execute() {
    CCmdLogScope scope("CPermissionsChangedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    IVsmNotifications3* host = services ? services->GetNotifications3() : nullptr;
    if (!host)
        return VSM_S_CMD_EXECUTED;
    // The level is the local user's in the current session only when the
    // block says so; the host hears of every change.
    if (auto* session = dynamic_cast<CVsmSessionInfo*>(services->GetCurrentSessionInfo())) {
        // A level for user 7 while user 5 is logged on is only logged here, and the stored level
        // stays.
        if (services->IsLoggedOn() && GetUserId() == services->GetUserId().ToInt32() &&
            GetSessionId() == session->GetSessionId())
            session->SetPermissionLevel(GetLevel());
        else
            VSM_LOG(LOG_LEVEL_INFO, "Permission level of user " << GetUserId() << " in session "
                                                                << GetSessionId() << " not kept");
    }
    host->OnPermissionsChanged(GetLevel(), GetUserId(), GetSessionId());
    return VSM_S_CMD_EXECUTED;
}

const CId& CPermissionsChangedCmd::GetClassId() const {
    return CLSID_PERMISSIONS_CHANGED_NOTIFICATION_CMD;
}
