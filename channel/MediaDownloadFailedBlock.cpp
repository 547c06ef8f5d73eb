/*
 * Writes and reads the block that reports a failed media download: asset, render class, error and
 * text. Send and Initialize mirror each other field by field through one set of offsets, so a
 * layout change has to reach both processes.
 */
#include "channel/MediaDownloadFailedBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

namespace {

// 16 asset id · 32 render class · 36 error · 40 text [1024]
constexpr int32_t kBlockSize = 1064;
constexpr int32_t kAssetId = 16;
// The id fills the 16 bytes before this: 16 + 16 = 32.
constexpr int32_t kRenderClass = 32;
constexpr int32_t kError = 36;
constexpr int32_t kText = 40;
// The text closes the block: 40 + 1024 = 1064.
constexpr int32_t kTextWidth = 1024;

} // namespace

void CMediaDownloadFailedBlock::Send() const {
    CCmdLogScope scope("CMediaDownloadFailedCmd::Send");
    CCmdBlockWriter block(MSG_MEDIA_DOWNLOAD_FAILED, kBlockSize);
    block.PutId(kAssetId, m_assetId);
    block.PutLong(kRenderClass, m_renderClass);
    block.PutLong(kError, m_error);
    block.PutText(kText, kTextWidth, m_text);
    block.Send();
}

void CMediaDownloadFailedBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_MEDIA_DOWNLOAD_FAILED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None,
                          "CMediaDownloadFailedCmd::Initialize");
    m_assetId = block.GetId(kAssetId);
    m_renderClass = block.GetLong(kRenderClass);
    m_error = block.GetLong(kError);
    m_text = block.GetText(kText, kTextWidth);
}
