/*
 * Hands a reported failure to ReportRenderingFailed marked as a compression, so a listening host
 * hears OnMediaCompressFailed.
 */
#include "commands/MediaCompressFailedCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#include "commands/MediaCmdSupport.h"

int32_t CMediaCompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaCompressFailedCmd::Execute");
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    // The asset is looked up by id inside this call, so one deleted meanwhile needs no check here.
    ReportRenderingFailed(*services, RenderingRequest::Compression, GetAssetId(), GetRenderClass(),
                          GetError());
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaCompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_COMPRESSION_FAILED_NOTIFICATION_CMD;
}
