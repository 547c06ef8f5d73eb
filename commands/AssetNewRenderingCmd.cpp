/*
 * Reports a new rendering to the host's data notifications, from an asset id and render class held
 * in the command itself rather than in a block.
 */
#include "commands/AssetNewRenderingCmd.h"

#include "channel/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#include "commands/CmdServices.h"
#include "commands/IVsmDataNotifications.h"

CAssetNewRenderingCmd::CAssetNewRenderingCmd(const CId& assetId, RendClassType renderClass)
    : m_assetId(assetId), m_renderClass(renderClass) {}

int32_t CAssetNewRenderingCmd::Execute() {
    CCmdLogScope scope("CAssetNewRenderingCmd::Execute");
    ICmdServices* services = GetCmdServices();
    // Either the services or their notifications may be null; the command then counts as executed
    // all the same, with nobody told.
    if (IVsmDataNotifications* host = services ? services->GetDataNotifications() : nullptr)
        host->OnAssetNewRendering(m_assetId, m_renderClass);
    return VSM_S_CMD_EXECUTED;
}

const CId& CAssetNewRenderingCmd::GetClassId() const {
    return CLSID_ASSET_NEW_RENDERING_NOTIFICATION_CMD;
}

void CAssetNewRenderingCmd::Send() {
    CCmdLogScope scope("CAssetNewRenderingCmd::Send");
}
