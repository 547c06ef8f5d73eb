#include "commands/LoadSessionRequestCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// 16 request
constexpr int32_t kBlockSize = 20;
constexpr int32_t kRequest = 16;

} // namespace

CLoadSessionRequestCmd::CLoadSessionRequestCmd(int32_t request) : m_request(request) {}

int32_t CLoadSessionRequestCmd::Execute() {
    CCmdLogScope scope("CLoadSessionRequestCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoadSessionRequestCmd::GetClassId() const {
    return CLSID_LOAD_SESSION_REQUEST_NOTIFICATION_CMD;
}

void CLoadSessionRequestCmd::Send() {
    CCmdLogScope scope("CLoadSessionRequestCmd::Send");
    CCmdBlockWriter block(MSG_LOAD_SESSION_REQUEST, kBlockSize);
    block.PutLong(kRequest, m_request);
    block.Send();
}

void CLoadSessionRequestCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LOAD_SESSION_REQUEST, kBlockSize,
                          CCmdBlockReader::PayloadWords::None,
                          "CLoadSessionRequestCmd::Initialize");
    m_request = block.GetLong(kRequest);
}
