#include "commands/InitializeOwnershipCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// Payload words only.
constexpr int32_t kBlockSize = 24;

} // namespace

int32_t CInitializeOwnershipCmd::Execute() {
    CCmdLogScope scope("CInitializeOwnershipCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CInitializeOwnershipCmd::GetClassId() const {
    return CLSID_INIT_OWNERSHIP_NOTIFICATION_CMD;
}

void CInitializeOwnershipCmd::Send() {
    CCmdLogScope scope("CInitializeOwnershipCmd::Send");
    if (m_table.Get())
        m_table.MakeBlock(MSG_INITIALIZE_OWNERSHIP, kBlockSize).Send();
}

void CInitializeOwnershipCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_INITIALIZE_OWNERSHIP, kBlockSize,
                          CCmdBlockReader::PayloadWords::Present,
                          "CInitializeOwnershipCmd::Initialize");
    m_table.ReadFrom(block);
}
