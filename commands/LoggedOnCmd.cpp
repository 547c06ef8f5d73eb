#include "commands/LoggedOnCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

int32_t CLoggedOnCmd::Execute() {
    CCmdLogScope scope("CLoggedOnCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    // User and flags come first: the host reads them inside OnLoggedOn.
    services->SetKovaStudioCenter(IsKova());
    services->SetLocalUser(GetUserName(), GetUserId());
    services->SetLoggedOn(true);
    if (IVsmNotifications* host = services->GetNotifications()) {
        host->OnLoggedOn(0);
        if (!ServicesStillExist(services))
            return VSM_S_CMD_EXECUTED;
    }
    // A change held back while nobody was logged on can be carried out now.
    services->ApplyNextUnannouncedObjectChange();
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoggedOnCmd::GetClassId() const {
    return CLSID_LOGON_COMPLETE_NOTIFICATION_CMD;
}
