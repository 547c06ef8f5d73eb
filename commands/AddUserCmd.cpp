#include "commands/AddUserCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

namespace {

// 16 user number · 20 user name [64]
constexpr int32_t kBlockSize = 84;
constexpr int32_t kUserNumber = 16;
constexpr int32_t kUserName = 20;
constexpr int32_t kUserNameWidth = 64;

} // namespace

CAddUserCmd::CAddUserCmd(int32_t userNumber, const std::string& userName)
    : m_userNumber(userNumber), m_userName(userName) {}

int32_t CAddUserCmd::Execute() {
    CCmdLogScope scope("CAddUserCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    if (ICmdServices* services = GetCmdServices())
        services->AddStudioUser(m_userNumber, m_userName);
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CAddUserCmd::GetClassId() const {
    return CLSID_ADD_USER_NOTIFICATION_CMD;
}

void CAddUserCmd::Send() {
    CCmdLogScope scope("CAddUserCmd::Send");
    CCmdBlockWriter block(MSG_ADD_USER, kBlockSize);
    block.PutLong(kUserNumber, m_userNumber);
    block.PutText(kUserName, kUserNameWidth, m_userName);
    block.Send();
}

void CAddUserCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_ADD_USER, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          "CAddUserCmd::Initialize");
    m_userNumber = block.GetLong(kUserNumber);
    m_userName = block.GetText(kUserName, kUserNameWidth);
}
