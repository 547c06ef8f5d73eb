#include "commands/MediaDecompressFailedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#ifndef VSM_CONTROL_BUILD
#include "commands/MediaCmdSupport.h"
#endif

int32_t CMediaDecompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaDecompressFailedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    ReportRenderingFailed(*services, RenderingRequest::Decompression, GetAssetId(),
                          GetRenderClass(), GetError());
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDecompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_DECOMPRESSION_FAILED_NOTIFICATION_CMD;
}
