#include "commands/SessionDownloadFailedCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// 16 error
constexpr int32_t kBlockSize = 20;
constexpr int32_t kError = 16;

} // namespace

CSessionDownloadFailedCmd::CSessionDownloadFailedCmd(int32_t error) : m_error(error) {}

int32_t CSessionDownloadFailedCmd::Execute() {
    CCmdLogScope scope("CSessionDownloadFailedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CSessionDownloadFailedCmd::GetClassId() const {
    return CLSID_PROJECT_RECEIVE_FAILED_NOTIFICATION_CMD;
}

void CSessionDownloadFailedCmd::Send() {
    CCmdLogScope scope("CSessionDownloadFailedCmd::Send");
    CCmdBlockWriter block(MSG_SESSION_DOWNLOAD_FAILED, kBlockSize);
    block.PutLong(kError, m_error);
    block.Send();
}

void CSessionDownloadFailedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_SESSION_DOWNLOAD_FAILED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None,
                          "CSessionDownloadFailedCmd::Initialize");
    m_error = block.GetLong(kError);
}
