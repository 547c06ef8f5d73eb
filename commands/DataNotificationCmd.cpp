#include "commands/DataNotificationCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "commands/SpoolPathCheck.h"
#include "foundation/CommandClassIds.h"
#include "foundation/SpoolFile.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// 16 spool path [1024] · 1040 project-load flag · 1041 padding to 1044
constexpr int32_t kBlockSize = 1044;
constexpr int32_t kSpoolPath = 16;
constexpr int32_t kSpoolPathWidth = 1024;
constexpr int32_t kProjectLoad = 1040;

} // namespace

CDataNotificationCmd::CDataNotificationCmd(const std::string& spoolPath, bool projectLoad)
    : m_spoolPath(spoolPath), m_projectLoad(projectLoad) {}

CDataNotificationCmd::CDataNotificationCmd(const CSpoolFile& spool)
    : m_spoolPath(spool.GetFilename()) {}

int32_t CDataNotificationCmd::Execute() {
    CCmdLogScope scope("CDataNotificationCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CDataNotificationCmd::GetClassId() const {
    return CLSID_DATA_NOTIFICATION_NOTIFICATION_CMD;
}

void CDataNotificationCmd::Send() {
    CCmdLogScope scope("CDataNotificationCmd::Send");
    CCmdBlockWriter block(MSG_DATA_NOTIFICATION, kBlockSize);
    block.PutText(kSpoolPath, kSpoolPathWidth, m_spoolPath);
    block.PutBool(kProjectLoad, m_projectLoad);
    block.Send();
}

void CDataNotificationCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_DATA_NOTIFICATION, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CDataNotificationCmd::Initialize");
    std::string path = block.GetText(kSpoolPath, kSpoolPathWidth);
    // The spool is read and then deleted: only one of the user's own spools may
    // be named here.
    if (!IsPrivateSpoolPath(path))
        block.Refuse("the spool path names no spool of the private temporary folder");
    m_spoolPath = std::move(path);
    m_projectLoad = block.GetBool(kProjectLoad);
}
