/*
 * Records a new owner for each listed object, then tells the host once for the whole list. An
 * unreadable or empty list changes nothing.
 */
#include "commands/SetOwnershipCmd.h"

#include "channel/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "commands/IdListReader.h"
#include "foundation/CommandClassIds.h"

#include <vector>

int32_t CSetOwnershipCmd::Execute() {
    CCmdLogScope scope("CSetOwnershipCmd::Execute");
    ICmdServices* services = GetCmdServices();
    std::vector<CVesmarId> ids;
    if (!services || !ReadIdentifiers(ids, "nothing changed") || ids.empty())
        return VSM_S_CMD_EXECUTED;
    for (const CVesmarId& id : ids)
        services->SetObjectOwner(GetUserNumber(), id);
    IVsmNotifications4* host = services->GetNotifications4();
    // The first object stands for the list: the host is told of all ids when it is live, and of
    // none otherwise.
    if (host && services->FindLiveObject(ids.front()))
        host->OnOwnershipChanged(static_cast<int32_t>(ids.size()), ids.data(),
                                 UserIdOf(GetUserNumber()));
    return VSM_S_CMD_EXECUTED;
}

const CId& CSetOwnershipCmd::GetClassId() const {
    return CLSID_SET_OWNERSHIP_NOTIFICATION_CMD;
}
