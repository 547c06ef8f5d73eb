#include "commands/MediaDecompressedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

int32_t CMediaDecompressedCmd::Execute() {
    CCmdLogScope scope("CMediaDecompressedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDecompressedCmd::GetClassId() const {
    return CLSID_MEDIA_DECOMPRESSED_NOTIFICATION_CMD;
}
