#include "commands/MediaDownloadedCmd.h"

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

CMediaDownloadedCmd::CMediaDownloadedCmd(const CId& assetId, int32_t renderClass)
    : m_assetId(assetId), m_renderClass(renderClass) {}

int32_t CMediaDownloadedCmd::Execute() {
    CCmdLogScope scope("CMediaDownloadedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDownloadedCmd::GetClassId() const {
    return CLSID_MEDIA_DOWNLOADED_NOTIFICATION_CMD;
}

void CMediaDownloadedCmd::Send() {
    CCmdLogScope scope("CMediaDownloadedCmd::Send");
    CCmdBlockWriter block(MSG_MEDIA_DOWNLOADED, kBlockSize);
    block.PutId(kAssetId, m_assetId);
    block.PutLong(kRenderClass, m_renderClass);
    block.Send();
}

void CMediaDownloadedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_MEDIA_DOWNLOADED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CMediaDownloadedCmd::Initialize");
    m_assetId = block.GetId(kAssetId);
    m_renderClass = block.GetLong(kRenderClass);
}
