#include "commands/PermissionsChangedCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"
#include "foundation/VsmSessionInfo.h"

namespace {

// 16 permission level · 20 user id · 24 session id
constexpr int32_t kBlockSize = 28;
constexpr int32_t kLevel = 16;
constexpr int32_t kUserId = 20;
constexpr int32_t kSessionId = 24;

} // namespace

CPermissionsChangedCmd::CPermissionsChangedCmd(PermissionLevel level, int32_t userId,
                                               int32_t sessionId)
    : m_level(level), m_userId(userId), m_sessionId(sessionId) {}

int32_t CPermissionsChangedCmd::Execute() {
    CCmdLogScope scope("CPermissionsChangedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    IVsmNotifications3* host = services ? services->GetNotifications3() : nullptr;
    if (!host)
        return VSM_S_CMD_EXECUTED;
    // The level is the local user's in the current session only when the
    // block says so; the host hears of every change.
    if (auto* session = dynamic_cast<CVsmSessionInfo*>(services->GetCurrentSessionInfo())) {
        if (services->IsLoggedOn() && m_userId == services->GetUserId().ToInt32() &&
            m_sessionId == session->GetSessionId())
            session->SetPermissionLevel(m_level);
        else
            VSM_LOG(LOG_LEVEL_INFO, "Permission level of user " << m_userId << " in session "
                                                                << m_sessionId << " not kept");
    }
    host->OnPermissionsChanged(m_level, m_userId, m_sessionId);
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CPermissionsChangedCmd::GetClassId() const {
    return CLSID_PERMISSIONS_CHANGED_NOTIFICATION_CMD;
}

void CPermissionsChangedCmd::Send() {
    CCmdLogScope scope("CPermissionsChangedCmd::Send");
    CCmdBlockWriter block(MSG_PERMISSIONS_CHANGED, kBlockSize);
    block.PutLong(kLevel, m_level);
    block.PutLong(kUserId, m_userId);
    block.PutLong(kSessionId, m_sessionId);
    block.Send();
}

void CPermissionsChangedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_PERMISSIONS_CHANGED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None,
                          "CPermissionsChangedCmd::Initialize");
    m_level = block.GetLong(kLevel);
    m_userId = block.GetLong(kUserId);
    m_sessionId = block.GetLong(kSessionId);
}
