#include "commands/AssetMediaAvaliableCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// 16 asset id · 32 render class
constexpr int32_t kBlockSize = 36;
constexpr int32_t kAssetId = 16;
constexpr int32_t kRenderClass = 32;

} // namespace

CAssetMediaAvaliableCmd::CAssetMediaAvaliableCmd(const CId& assetId, int32_t renderClass)
    : m_assetId(assetId), m_renderClass(renderClass) {}

int32_t CAssetMediaAvaliableCmd::Execute() {
    CCmdLogScope scope("CAssetMediaAvaliableCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CAssetMediaAvaliableCmd::GetClassId() const {
    return CLSID_ASSET_MEDIA_AVAILABLE_NOTIFICATION_CMD;
}

void CAssetMediaAvaliableCmd::Send() {
    CCmdLogScope scope("CAssetMediaAvaliableCmd::Send");
    CCmdBlockWriter block(MSG_ASSET_MEDIA_AVAILABLE, kBlockSize);
    block.PutId(kAssetId, m_assetId);
    block.PutLong(kRenderClass, m_renderClass);
    block.Send();
}

void CAssetMediaAvaliableCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_ASSET_MEDIA_AVAILABLE, kBlockSize,
                          CCmdBlockReader::PayloadWords::None,
                          "CAssetMediaAvaliableCmd::Initialize");
    m_assetId = block.GetId(kAssetId);
    m_renderClass = block.GetLong(kRenderClass);
}
