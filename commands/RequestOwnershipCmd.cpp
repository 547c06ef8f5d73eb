#include "commands/RequestOwnershipCmd.h"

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

int32_t CRequestOwnershipCmd::Execute() {
    CCmdLogScope scope("CRequestOwnershipCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CRequestOwnershipCmd::GetClassId() const {
    return CLSID_REQUEST_OWNERSHIP_NOTIFICATION_CMD;
}

void CRequestOwnershipCmd::Send() {
    CCmdLogScope scope("CRequestOwnershipCmd::Send");
    CCmdBlockWriter block = m_identifiers.MakeBlock(MSG_REQUEST_OWNERSHIP_NOTIFICATION, kBlockSize);
    block.PutLong(kUserNumber, m_userNumber);
    block.Send();
}

void CRequestOwnershipCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_REQUEST_OWNERSHIP_NOTIFICATION, kBlockSize,
                          CCmdBlockReader::PayloadWords::Present,
                          "CRequestOwnershipCmd::Initialize");
    m_userNumber = block.GetLong(kUserNumber);
    m_identifiers.ReadFrom(block);
}
