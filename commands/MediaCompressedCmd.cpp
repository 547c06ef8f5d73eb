#include "commands/MediaCompressedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CMediaCompressedCmd::Execute() {
    CCmdLogScope scope("CMediaCompressedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaCompressedCmd::GetClassId() const {
    return CLSID_MEDIA_COMPRESSED_NOTIFICATION_CMD;
}
