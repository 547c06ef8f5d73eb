#include "commands/LoggedOffCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

namespace {

// 16 reason [256]
constexpr int32_t kBlockSize = 272;
constexpr int32_t kReason = 16;
constexpr int32_t kReasonWidth = 256;

} // namespace

CLoggedOffCmd::CLoggedOffCmd(const std::string& reason) : m_reason(reason) {}

int32_t CLoggedOffCmd::Execute() {
    CCmdLogScope scope("CLoggedOffCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    services->SetLoggedOn(false);
    if (IVsmNotifications* host = services->GetNotifications()) {
        if (services->GetCurrentSessionInfo()) {
            services->ClearSessionInfo();
            host->OnLeaveSession();
            if (!ServicesStillExist(services))
                return VSM_S_CMD_EXECUTED;
        }
        host->OnLoggedOff(m_reason.c_str());
        if (!ServicesStillExist(services))
            return VSM_S_CMD_EXECUTED;
    }
    services->CleanUpAfterLogOff();
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoggedOffCmd::GetClassId() const {
    return CLSID_LOGOFF_NOTIFICATION_CMD;
}

void CLoggedOffCmd::Send() {
    CCmdLogScope scope("CLoggedOffCmd::Send");
    CCmdBlockWriter block(MSG_LOGGED_OFF, kBlockSize);
    block.PutText(kReason, kReasonWidth, m_reason);
    block.Send();
}

void CLoggedOffCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LOGGED_OFF, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          "CLoggedOffCmd::Initialize");
    m_reason = block.GetText(kReason, kReasonWidth);
}
