#include "commands/MediaCompressFailedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CMediaCompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaCompressFailedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaCompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_COMPRESSION_FAILED_NOTIFICATION_CMD;
}
