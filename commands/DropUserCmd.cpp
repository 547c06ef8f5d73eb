#include "commands/DropUserCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// 16 user number
constexpr int32_t kBlockSize = 20;
constexpr int32_t kUserNumber = 16;

} // namespace

CDropUserCmd::CDropUserCmd(int32_t userNumber) : m_userNumber(userNumber) {}

int32_t CDropUserCmd::Execute() {
    CCmdLogScope scope("CDropUserCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CDropUserCmd::GetClassId() const {
    return CLSID_DROP_USER_NOTIFICATION_CMD;
}

void CDropUserCmd::Send() {
    CCmdLogScope scope("CDropUserCmd::Send");
    CCmdBlockWriter block(MSG_DROP_USER, kBlockSize);
    block.PutLong(kUserNumber, m_userNumber);
    block.Send();
}

void CDropUserCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_DROP_USER, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          "CDropUserCmd::Initialize");
    m_userNumber = block.GetLong(kUserNumber);
}
