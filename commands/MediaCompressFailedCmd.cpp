#include "commands/MediaCompressFailedCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// 16 asset id · 32 render class · 36 error
constexpr int32_t kBlockSize = 40;
constexpr int32_t kAssetId = 16;
constexpr int32_t kRenderClass = 32;
constexpr int32_t kError = 36;

} // namespace

CMediaCompressFailedCmd::CMediaCompressFailedCmd(const CId& assetId, int32_t renderClass,
                                                 int32_t error)
    : m_assetId(assetId), m_renderClass(renderClass), m_error(error) {}

int32_t CMediaCompressFailedCmd::Execute() {
    CCmdLogScope scope("CMediaCompressFailedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaCompressFailedCmd::GetClassId() const {
    return CLSID_MEDIA_COMPRESSION_FAILED_NOTIFICATION_CMD;
}

void CMediaCompressFailedCmd::Send() {
    CCmdLogScope scope("CMediaCompressFailedCmd::Send");
    CCmdBlockWriter block(MSG_MEDIA_COMPRESS_FAILED, kBlockSize);
    block.PutId(kAssetId, m_assetId);
    block.PutLong(kRenderClass, m_renderClass);
    block.PutLong(kError, m_error);
    block.Send();
}

void CMediaCompressFailedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_MEDIA_COMPRESS_FAILED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None,
                          "CMediaCompressFailedCmd::Initialize");
    m_assetId = block.GetId(kAssetId);
    m_renderClass = block.GetLong(kRenderClass);
    m_error = block.GetLong(kError);
}
