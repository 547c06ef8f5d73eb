/*
 * Writes and reads a 28-byte block of three 32-bit fields that follow the 16-byte header directly.
 * Send and Initialize share the offsets below, so a field moved for one is moved for the other.
 */
#include "channel/PermissionsChangedBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

namespace {

// 16 permission level · 20 user id · 24 session id
constexpr int32_t kBlockSize = 28;
constexpr int32_t kLevel = 16;
constexpr int32_t kUserId = 20;
constexpr int32_t kSessionId = 24;

} // namespace

void CPermissionsChangedBlock::Send() const {
    CCmdLogScope scope("CPermissionsChangedCmd::Send");
    CCmdBlockWriter block(MSG_PERMISSIONS_CHANGED, kBlockSize);
    block.PutLong(kLevel, m_level);
    block.PutLong(kUserId, m_userId);
    block.PutLong(kSessionId, m_sessionId);
    block.Send();
}

void CPermissionsChangedBlock::Initialize(CVsmMsg* received) {
    // PayloadWords::None, because offsets 16 and 20 hold the level and the user id here, where a
    // payload block has its payload size and slot.
    CCmdBlockReader block(received, MSG_PERMISSIONS_CHANGED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None,
                          "CPermissionsChangedCmd::Initialize");
    m_level = block.GetLong(kLevel);
    m_userId = block.GetLong(kUserId);
    m_sessionId = block.GetLong(kSessionId);
}
