/*
 * Forwards another user's request for objects to the host, but only when the local user is logged
 * on and owns all the objects listed.
 */
#include "commands/RequestOwnershipCmd.h"

#include "channel/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "commands/IdListReader.h"
#include "foundation/CommandClassIds.h"

#include <vector>

int32_t CRequestOwnershipCmd::Execute() {
    CCmdLogScope scope("CRequestOwnershipCmd::Execute");
    ICmdServices* services = GetCmdServices();
    std::vector<CVesmarId> ids;
    if (!services || !ReadIdentifiers(ids, "request dropped") || ids.empty() ||
        !services->IsLoggedOn())
        return VSM_S_CMD_EXECUTED;
    // Only a request for objects the local user holds, every one of them,
    // reaches the host.
    const int32_t localUser = services->GetUserId().ToInt32();
    for (const CVesmarId& id : ids) {
        // One object held by someone else drops the whole request: if the second of three ids is
        // not the local user's, the third is not looked up and the host hears nothing.
        if (services->GetObjectOwner(id) != localUser)
            return VSM_S_CMD_EXECUTED;
    }
    if (IVsmNotifications4* host = services->GetNotifications4())
        host->OnOwnershipRequested(static_cast<int32_t>(ids.size()), ids.data(),
                                   UserIdOf(GetUserNumber()));
    return VSM_S_CMD_EXECUTED;
}

const CId& CRequestOwnershipCmd::GetClassId() const {
    return CLSID_REQUEST_OWNERSHIP_NOTIFICATION_CMD;
}
