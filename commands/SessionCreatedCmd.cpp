#include "commands/SessionCreatedCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

namespace {

// 16 studio project id
constexpr int32_t kBlockSize = 32;
constexpr int32_t kProjectId = 16;

} // namespace

CSessionCreatedCmd::CSessionCreatedCmd(const CId& projectId) : m_projectId(projectId) {}

int32_t CSessionCreatedCmd::Execute() {
    CCmdLogScope scope("CSessionCreatedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    if (ICmdServices* services = GetCmdServices())
        services->SetStudioProjectId(m_projectId);
#endif
    return VSM_CMD_SESSION_RESULT;
}

const CId& CSessionCreatedCmd::GetClassId() const {
    return CLSID_STUDIO_PROJECT_CREATE_NOTIFICATION_CMD;
}

void CSessionCreatedCmd::Send() {
    CCmdLogScope scope("CSessionCreatedCmd::Send");
    CCmdBlockWriter block(MSG_SESSION_CREATED, kBlockSize);
    block.PutId(kProjectId, m_projectId);
    block.Send();
}

void CSessionCreatedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_SESSION_CREATED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CSessionCreatedCmd::Initialize");
    m_projectId = block.GetId(kProjectId);
}
