/*
 * Releases what a departing user held. The facade gives up the list of the user's objects, the
 * host is told that they now belong to nobody, and only then is the user dropped.
 */
#include "commands/DropUserCmd.h"

#include "channel/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"

#include <memory>
#include <vector>

int32_t CDropUserCmd::Execute() {
    CCmdLogScope scope("CDropUserCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    int32_t count = 0;
    std::unique_ptr<CPersistentMemoryBuffer> ids(
        services->TakeObjectsOwnedBy(GetUserNumber(), count));
    // The host learns which objects nobody holds any more before the user goes.
    IVsmNotifications4* host = services->GetNotifications4();
    if (count > 0 && host) {
        // The stream has to hold count ids, which are read back one by one.
        std::vector<CVesmarId> released(static_cast<size_t>(count));
        for (CVesmarId& id : released) {
            CId read;
            *ids >> read;
            id = read;
        }
        host->OnOwnershipChanged(count, released.data(), CVesmarId::NoId());
        // The callback may have ended the facade, and DropStudioUser would then use a dead
        // pointer.
        if (!ServicesStillExist(services))
            return VSM_S_CMD_EXECUTED;
    }
    services->DropStudioUser(GetUserNumber());
    return VSM_S_CMD_EXECUTED;
}

const CId& CDropUserCmd::GetClassId() const {
    return CLSID_DROP_USER_NOTIFICATION_CMD;
}
