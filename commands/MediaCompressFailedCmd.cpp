#include "commands/MediaCompressFailedCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#ifndef VSM_CONTROL_BUILD
#include "commands/MediaCmdSupport.h"
#endif

int32_t CMediaCompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaCompressFailedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    ReportRenderingFailed(*services, RenderingRequest::Compression, GetAssetId(), GetRenderClass(),
                          GetError());
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaCompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_COMPRESSION_FAILED_NOTIFICATION_CMD;
}
