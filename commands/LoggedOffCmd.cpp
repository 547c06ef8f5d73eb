/*
 * Marks the user as logged off, tells the host that a current session is left and then that the
 * log-off happened, and cleans up last. Once a host call has ended the services, nothing more is
 * called on them.
 */
#include "commands/LoggedOffCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CLoggedOffCmd::Execute() {
    CCmdLogScope scope("CLoggedOffCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    services->SetLoggedOn(false);
    if (IVsmNotifications* host = services->GetNotifications()) {
        // Without a current session OnLeaveSession is skipped, and the host hears only of the
        // log-off.
        if (services->GetCurrentSessionInfo()) {
            services->ClearSessionInfo();
            host->OnLeaveSession();
            if (!ServicesStillExist(services))
                return VSM_S_CMD_EXECUTED;
        }
        host->OnLoggedOff(GetReason().c_str());
        if (!ServicesStillExist(services))
            return VSM_S_CMD_EXECUTED;
    }
    // The control application names a reason only for a log-off the user
    // did not ask for.
    services->CleanUpAfterLogOff(GetReason().empty());
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoggedOffCmd::GetClassId() const {
    return CLSID_LOGOFF_NOTIFICATION_CMD;
}
