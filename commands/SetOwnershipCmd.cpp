#include "commands/SetOwnershipCmd.h"

#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "commands/IdListReader.h"
#include "foundation/CommandClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <vector>

int32_t CSetOwnershipCmd::Execute() {
    CCmdLogScope scope("CSetOwnershipCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    CPersistentMemoryBuffer* list = GetIdentifiers();
    if (!services || !list)
        return VSM_S_CMD_EXECUTED;
    list->ResetPosition();
    std::vector<CVesmarId> ids;
    if (!ReadIdList(*list, ids)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Malformed identifier list; nothing changed");
        return VSM_S_CMD_EXECUTED;
    }
    if (ids.empty())
        return VSM_S_CMD_EXECUTED;
    for (const CVesmarId& id : ids)
        services->SetObjectOwner(GetUserNumber(), id);
    IVsmNotifications4* host = services->GetNotifications4();
    if (host && services->FindLiveObject(ids.front()))
        host->OnOwnershipChanged(static_cast<int32_t>(ids.size()), ids.data(),
                                 UserIdOf(GetUserNumber()));
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CSetOwnershipCmd::GetClassId() const {
    return CLSID_SET_OWNERSHIP_NOTIFICATION_CMD;
}
