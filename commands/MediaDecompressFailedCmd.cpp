#include "commands/MediaDecompressFailedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CMediaDecompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaDecompressFailedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDecompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_DECOMPRESSION_FAILED_NOTIFICATION_CMD;
}
