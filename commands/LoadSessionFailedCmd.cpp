#include "commands/LoadSessionFailedCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

namespace {

// 16 error · 20 text [1024]
constexpr int32_t kBlockSize = 1044;
constexpr int32_t kError = 16;
constexpr int32_t kText = 20;
constexpr int32_t kTextWidth = 1024;

} // namespace

CLoadSessionFailedCmd::CLoadSessionFailedCmd(int32_t error, const std::string& text)
    : m_error(error), m_text(text) {}

int32_t CLoadSessionFailedCmd::Execute() {
    CCmdLogScope scope("CLoadSessionFailedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    services->SetLastErrorText(m_text);
    if (IVsmNotifications3* host = services->GetNotifications3())
        host->OnLoadSessionFailed(m_error);
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoadSessionFailedCmd::GetClassId() const {
    return CLSID_LOAD_SESSION_FAILED_NOTIFICATION_CMD;
}

void CLoadSessionFailedCmd::Send() {
    CCmdLogScope scope("CLoadSessionFailedCmd::Send");
    CCmdBlockWriter block(MSG_LOAD_SESSION_FAILED, kBlockSize);
    block.PutLong(kError, m_error);
    block.PutText(kText, kTextWidth, m_text);
    block.Send();
}

void CLoadSessionFailedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LOAD_SESSION_FAILED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CLoadSessionFailedCmd::Initialize");
    m_error = block.GetLong(kError);
    m_text = block.GetText(kText, kTextWidth);
}
