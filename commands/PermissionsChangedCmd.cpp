#include "commands/PermissionsChangedCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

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
