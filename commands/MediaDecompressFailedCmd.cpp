/*
 * Forwards a reported failure to ReportRenderingFailed, which ends the pending state of the render
 * class, logs the error and tells a listening host.
 */
#include "commands/MediaDecompressFailedCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#include "commands/MediaCmdSupport.h"

int32_t CMediaDecompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaDecompressFailedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    // The request kind selects the callback: Decompression leads to OnMediaDecompressFailed, any
    // other value would not.
    ReportRenderingFailed(*services, RenderingRequest::Decompression, GetAssetId(),
                          GetRenderClass(), GetError());
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDecompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_DECOMPRESSION_FAILED_NOTIFICATION_CMD;
}
