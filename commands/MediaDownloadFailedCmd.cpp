#include "commands/MediaDownloadFailedCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"

#ifndef VSM_CONTROL_BUILD
#include "commands/MediaCmdSupport.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "platform/FileTimes.h"

#include <cstdio>
#endif
#include "channel/VsmMsgCodes.h"

namespace {

// 16 asset id · 32 render class · 36 error · 40 text [1024]
constexpr int32_t kBlockSize = 1064;
constexpr int32_t kAssetId = 16;
constexpr int32_t kRenderClass = 32;
constexpr int32_t kError = 36;
constexpr int32_t kText = 40;
constexpr int32_t kTextWidth = 1024;

#ifndef VSM_CONTROL_BUILD
// Removes the file at the path when it is a regular file holding nothing:
// what the download got before it failed is never thrown away.
void RemoveEmptyFile(const std::string& path) {
    if (path.empty())
        return;
    const auto status = vsm::platform::fileStatus(path);
    if (status && status->isRegularFile && status->size == 0)
        std::remove(path.c_str());
}
#endif

} // namespace

CMediaDownloadFailedCmd::CMediaDownloadFailedCmd(const CId& assetId, RendClassType renderClass,
                                                 int32_t error, const std::string& text)
    : m_assetId(assetId), m_renderClass(renderClass), m_error(error), m_text(text) {}

int32_t CMediaDownloadFailedCmd::Execute() {
    CCmdLogScope scope("CMediaDownloadFailedCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    // The empty file the download was to fill must not become the media
    // when a download of the class is reported done later.
    // The empty file it made goes too, so the next request takes its name.
    if (CVqsAsset* asset = FindLiveAsset(*services, m_assetId)) {
        if (CVqsRendering* rendering = asset->GetRendering(m_renderClass)) {
            RemoveEmptyFile(rendering->GetDownloadTargetPath());
            rendering->ForgetDownloadTarget();
        }
    }
    if (IVsmNotifications* host = services->GetNotifications())
        host->OnMediaDownloadFailed(m_assetId, m_renderClass, m_error, m_text.c_str());
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDownloadFailedCmd::GetClassId() const {
    return CLSID_MEDIA_DOWNLOAD_FAILED_NOTIFICATION_CMD;
}

void CMediaDownloadFailedCmd::Send() {
    CCmdLogScope scope("CMediaDownloadFailedCmd::Send");
    CCmdBlockWriter block(MSG_MEDIA_DOWNLOAD_FAILED, kBlockSize);
    block.PutId(kAssetId, m_assetId);
    block.PutLong(kRenderClass, m_renderClass);
    block.PutLong(kError, m_error);
    block.PutText(kText, kTextWidth, m_text);
    block.Send();
}

void CMediaDownloadFailedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_MEDIA_DOWNLOAD_FAILED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None,
                          "CMediaDownloadFailedCmd::Initialize");
    m_assetId = block.GetId(kAssetId);
    m_renderClass = block.GetLong(kRenderClass);
    m_error = block.GetLong(kError);
    m_text = block.GetText(kText, kTextWidth);
}
