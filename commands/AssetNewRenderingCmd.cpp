#include "commands/AssetNewRenderingCmd.h"

#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#ifndef VSM_CONTROL_BUILD
#include "commands/CmdServices.h"
#include "commands/IVsmDataNotifications.h"
#endif

CAssetNewRenderingCmd::CAssetNewRenderingCmd(const CId& assetId, RendClassType renderClass)
    : m_assetId(assetId), m_renderClass(renderClass) {}

int32_t CAssetNewRenderingCmd::Execute() {
    CCmdLogScope scope("CAssetNewRenderingCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (IVsmDataNotifications* host = services ? services->GetDataNotifications() : nullptr)
        host->OnAssetNewRendering(m_assetId, m_renderClass);
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CAssetNewRenderingCmd::GetClassId() const {
    return CLSID_ASSET_NEW_RENDERING_NOTIFICATION_CMD;
}

void CAssetNewRenderingCmd::Send() {
    CCmdLogScope scope("CAssetNewRenderingCmd::Send");
}
