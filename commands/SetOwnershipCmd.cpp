#include "commands/SetOwnershipCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// 16 payload size · 20 payload slot · 24 user number
constexpr int32_t kBlockSize = 28;
constexpr int32_t kUserNumber = 24;

} // namespace

int32_t CSetOwnershipCmd::Execute() {
    CCmdLogScope scope("CSetOwnershipCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CSetOwnershipCmd::GetClassId() const {
    return CLSID_SET_OWNERSHIP_NOTIFICATION_CMD;
}

void CSetOwnershipCmd::Send() {
    CCmdLogScope scope("CSetOwnershipCmd::Send");
    CCmdBlockWriter block = m_identifiers.MakeBlock(MSG_SET_OWNERSHIP_NOTIFICATION, kBlockSize);
    block.PutLong(kUserNumber, m_userNumber);
    block.Send();
}

void CSetOwnershipCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_SET_OWNERSHIP_NOTIFICATION, kBlockSize,
                          CCmdBlockReader::PayloadWords::Present, "CSetOwnershipCmd::Initialize");
    m_userNumber = block.GetLong(kUserNumber);
    m_identifiers.ReadFrom(block);
}
