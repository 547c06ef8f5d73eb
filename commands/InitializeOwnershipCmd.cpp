/*
 * Replaces the ownership known to the services with the holders listed in a table. Execute parses
 * the table into groups, takes away what each studio user held, then assigns the objects of each
 * group to its user. The host is told of these changes only while posts are being received, and
 * after each such call the services are checked, since they may not outlive a host callback.
 */
#include "commands/InitializeOwnershipCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdServices.h"
#include "commands/IdListReader.h"
#include "foundation/CommandClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"

#include <memory>
#include <vector>

namespace {

// One holder of the table and the objects it holds.
struct OwnerGroup {
    int32_t userNumber = 0;
    std::vector<CVesmarId> ids;
};

// Bytes of a group's user number and count.
constexpr int64_t kGroupHeadBytes = 8;

bool ReadGroups(CPersistentMemoryBuffer& table, std::vector<OwnerGroup>& groups) {
    table.ResetPosition();
    if (table.GetBytesRemaining() < 4)
        return false;
    int32_t groupCount = 0;
    table >> groupCount;
    // Each group needs at least 8 bytes, so a count of 3 with 23 bytes left fails here, before
    // resize allocates for it.
    if (groupCount < 0 || table.GetBytesRemaining() < groupCount * kGroupHeadBytes)
        return false;
    groups.resize(static_cast<size_t>(groupCount));
    for (OwnerGroup& group : groups) {
        // Checked again per group, because the identifiers of earlier groups have used up bytes
        // that the first check counted.
        if (table.GetBytesRemaining() < kGroupHeadBytes)
            return false;
        table >> group.userNumber;
        if (!ReadIdList(table, group.ids))
            return false;
    }
    return true;
}

} // namespace

int32_t CInitializeOwnershipCmd::Execute() {
    CCmdLogScope scope("CInitializeOwnershipCmd::Execute");
    ICmdServices* services = GetCmdServices();
    IVsmNotifications4* host = services ? services->GetNotifications4() : nullptr;
    CPersistentMemoryBuffer* table = GetTable();
    if (!host || !table)
        return VSM_S_CMD_EXECUTED;
    // The whole table is read before anything changes: a malformed one
    // changes nothing.
    std::vector<OwnerGroup> groups;
    if (!ReadGroups(*table, groups)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Malformed ownership table; nothing changed");
        return VSM_S_CMD_EXECUTED;
    }
    // Release what every studio user held, then enter the new holders.
    const StudioUserMap users = services->GetStudioUsers();
    for (const auto& [userNumber, name] : users) {
        int32_t count = 0;
        // The loop owns the returned buffer and frees it at the end of each pass.
        std::unique_ptr<CPersistentMemoryBuffer> taken(
            services->TakeObjectsOwnedBy(userNumber, count));
        std::vector<CVesmarId> released;
        // A user who held nothing, or whose list is shorter than its count, is passed over without
        // telling the host.
        if (count <= 0 || !taken || !ReadIds(*taken, count, released))
            continue;
        if (services->IsReceivingPosts()) {
            host->OnOwnershipChanged(count, released.data(), CVesmarId::NoId());
            if (!ServicesStillExist(services))
                return VSM_S_CMD_EXECUTED;
        }
    }
    for (const OwnerGroup& group : groups) {
        if (group.ids.empty())
            continue;
        // Owners are set even when posts are not received; only the host call depends on that.
        for (const CVesmarId& id : group.ids)
            services->SetObjectOwner(group.userNumber, id);
        if (services->IsReceivingPosts()) {
            host->OnOwnershipChanged(static_cast<int32_t>(group.ids.size()), group.ids.data(),
                                     UserIdOf(group.userNumber));
            if (!ServicesStillExist(services))
                return VSM_S_CMD_EXECUTED;
        }
    }
    return VSM_S_CMD_EXECUTED;
}

const CId& CInitializeOwnershipCmd::GetClassId() const {
    return CLSID_INIT_OWNERSHIP_NOTIFICATION_CMD;
}
