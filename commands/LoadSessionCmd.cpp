/*
 * Carries out a session-loaded message: it ends the load request, enters the session, and gives
 * the services a description to keep before telling the host. A session id of 0, or no description
 * at all, stops after EnterSession, with no host call made from here.
 */
#include "commands/LoadSessionCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"
#include "foundation/LittleEndian.h"

#include <algorithm>
#include <vector>

int32_t CLoadSessionCmd::Execute() {
    CCmdLogScope scope("CLoadSessionCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_CMD_SESSION_RESULT;
    services->EndSessionLoadRequest();
    const int32_t sessionId = GetSessionInfo() ? GetSessionInfo()->GetSessionId() : 0;
    if (sessionId != 0)
        services->SetKovaStudioCenter(IsKova());
    services->EnterSession(GetSessionInfo(), GetProjectId());
    // Without a session the description stays with the command.
    if (sessionId == 0)
        return VSM_CMD_SESSION_RESULT;
    // Null when the description is the caller's; it is then copied, because SetSessionInfo below
    // receives a pointer whose ownership is given up.
    std::unique_ptr<CVsmSessionInfo> info = TakeSessionInfo();
    if (!info)
        info = std::make_unique<CVsmSessionInfo>(*GetSessionInfo());
    // The description of an earlier session goes before the new one is kept.
    services->ClearSessionInfo();
    services->SetSessionInfo(info.release());
    if (IVsmNotifications* host = services->GetNotifications()) {
        host->OnEnterSession();
        if (!ServicesStillExist(services))
            return VSM_CMD_SESSION_RESULT;
    }
    // Asked for only after the check that the services survived OnEnterSession.
    if (IVsmNotifications3* host = services->GetNotifications3())
        host->OnSessionLoaded(services->GetCurrentSessionInfo());
    return VSM_CMD_SESSION_RESULT;
}

const CId& CLoadSessionCmd::GetClassId() const {
    return CLSID_LOAD_SESSION_NOTIFICATION_CMD;
}
