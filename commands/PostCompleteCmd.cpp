#include "commands/PostCompleteCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

namespace {

// 16 result · 20 text [1024] · 1044 change spool path [1024]
// 2068 media spool path [1024]
constexpr int32_t kBlockSize = 3092;
constexpr int32_t kResult = 16;
constexpr int32_t kText = 20;
constexpr int32_t kChangeSpool = 1044;
constexpr int32_t kMediaSpool = 2068;
constexpr int32_t kTextWidth = 1024;

// The library keeps the pair of spools of the post it sent; a block naming
// any other files must not make the library read or delete them.
bool IsPairOfPostInProgress(const std::string& changeSpoolPath, const std::string& mediaSpoolPath) {
#ifndef VSM_CONTROL_BUILD
    const ICmdServices* services = GetCmdServices();
    return services && services->IsPostedSpoolPair(changeSpoolPath, mediaSpoolPath);
#else
    (void)changeSpoolPath;
    (void)mediaSpoolPath;
    return false;
#endif
}

} // namespace

CPostCompleteCmd::CPostCompleteCmd(int32_t result, const std::string& text, CPostSnapshot* snapshot)
    : m_result(result), m_text(text), m_snapshot(snapshot) {
    if (snapshot) {
        m_changeSpoolPath = snapshot->GetChangeSpoolPath();
        m_mediaSpoolPath = snapshot->GetMediaSpoolPath();
    }
}

int32_t CPostCompleteCmd::Execute() {
    CCmdLogScope scope("CPostCompleteCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    std::unique_ptr<CPostSnapshot> snapshot = TakeSnapshot();
    if (!snapshot && !(m_changeSpoolPath.empty() && m_mediaSpoolPath.empty())) {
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
    if (m_result != 0) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Post failed - " << m_text);
        services->SetLastErrorText(m_text);
        // The failed post's spool files go with the snapshot.
    } else if (snapshot) {
        services->CleanUpAfterPost(snapshot.release());
    }
    snapshot.reset();
    if (IVsmNotifications* host = services->GetNotifications())
        host->OnPostComplete(m_result);
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CPostCompleteCmd::GetClassId() const {
    return CLSID_BROADCAST_COMPLETE_NOTIFICATION_CMD;
}

void CPostCompleteCmd::Send() {
    CCmdLogScope scope("CPostCompleteCmd::Send");
    CCmdBlockWriter block(MSG_POST_COMPLETE, kBlockSize);
    block.PutLong(kResult, m_result);
    block.PutText(kText, kTextWidth, m_text);
    block.PutText(kChangeSpool, kTextWidth, m_changeSpoolPath);
    block.PutText(kMediaSpool, kTextWidth, m_mediaSpoolPath);
    block.Send();
}

void CPostCompleteCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_POST_COMPLETE, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CPostCompleteCmd::Initialize");
    m_result = block.GetLong(kResult);
    m_text = block.GetText(kText, kTextWidth);
    m_changeSpoolPath = block.GetText(kChangeSpool, kTextWidth);
    m_mediaSpoolPath = block.GetText(kMediaSpool, kTextWidth);
    if (IsPairOfPostInProgress(m_changeSpoolPath, m_mediaSpoolPath)) {
        m_ownedSnapshot = std::make_unique<CPostSnapshot>(m_changeSpoolPath, m_mediaSpoolPath);
        m_snapshot = m_ownedSnapshot.get();
    }
}

std::unique_ptr<CPostSnapshot> CPostCompleteCmd::TakeSnapshot() {
    if (m_ownedSnapshot)
        m_snapshot = nullptr;
    return std::move(m_ownedSnapshot);
}
