#include "commands/MediaDownloadedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CMediaDownloadedCmd::Execute() {
    CCmdLogScope scope("CMediaDownloadedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDownloadedCmd::GetClassId() const {
    return CLSID_MEDIA_DOWNLOADED_NOTIFICATION_CMD;
}
