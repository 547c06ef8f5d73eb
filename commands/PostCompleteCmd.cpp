#include "commands/PostCompleteCmd.h"

#include "channel/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

namespace {

// The library keeps the pair of spools of the post it sent; a block naming
// any other files must not make the library read or delete them.
bool IsPairOfPostInProgress(const std::string& changeSpoolPath, const std::string& mediaSpoolPath) {
    const ICmdServices* services = GetCmdServices();
    return services && services->IsPostedSpoolPair(changeSpoolPath, mediaSpoolPath);
}

} // namespace

int32_t CPostCompleteCmd::Execute() {
    CCmdLogScope scope("CPostCompleteCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    std::unique_ptr<CPostSnapshot> snapshot = TakeSnapshot();
    if (!snapshot && !(GetChangeSpoolPath().empty() && GetMediaSpoolPath().empty())) {
        // Another post's answer (an older one, or a confused peer's): the
        // running post still waits for its own, which alone settles its
        // objects, and a second post stays refused until then.
        VSM_LOG(LOG_LEVEL_ERROR, "The spools named are not the post's: the answer is ignored");
        return VSM_S_CMD_EXECUTED;
    }
    services->SetPosting(false);
    services->RevertCreatePosted();
    if (snapshot)
        services->ForgetPostedSpools();
    if (GetResult() != 0) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Post failed - " << GetText());
        services->SetLastErrorText(GetText());
        // The failed post's spool files go with the snapshot.
    } else if (snapshot) {
        services->CleanUpAfterPost(snapshot.release());
    }
    snapshot.reset();
    if (IVsmNotifications* host = services->GetNotifications())
        host->OnPostComplete(GetResult());
    return VSM_S_CMD_EXECUTED;
}

const CId& CPostCompleteCmd::GetClassId() const {
    return CLSID_BROADCAST_COMPLETE_NOTIFICATION_CMD;
}

void CPostCompleteCmd::Initialize(CVsmMsg* received) {
    m_block.Initialize(received);
    if (IsPairOfPostInProgress(GetChangeSpoolPath(), GetMediaSpoolPath())) {
        m_ownedSnapshot =
            std::make_unique<CPostSnapshot>(GetChangeSpoolPath(), GetMediaSpoolPath());
        m_snapshot = m_ownedSnapshot.get();
    }
}

std::unique_ptr<CPostSnapshot> CPostCompleteCmd::TakeSnapshot() {
    if (m_ownedSnapshot)
        m_snapshot = nullptr;
    return std::move(m_ownedSnapshot);
}
