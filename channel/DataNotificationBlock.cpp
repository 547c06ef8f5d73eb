#include "channel/DataNotificationBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/SpoolPathCheck.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/SpoolFile.h"

#include <cstdio>

namespace {

// 16 spool path [1024] · 1040 project-load flag · 1041 padding to 1044
constexpr int32_t kBlockSize = 1044;
constexpr int32_t kSpoolPath = 16;
constexpr int32_t kSpoolPathWidth = 1024;
constexpr int32_t kProjectLoad = 1040;

} // namespace

CDataNotificationBlock::CDataNotificationBlock(const CSpoolFile& spool)
    : m_spoolPath(spool.GetFilename()) {}

void CDataNotificationBlock::Send() const {
    CCmdLogScope scope("CDataNotificationCmd::Send");
    // A cut path would name another file, which the library reads and
    // deletes: a spool whose path does not fit is not announced, and goes.
    if (m_spoolPath.size() >= static_cast<size_t>(kSpoolPathWidth)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Spool path too long for the block; spool dropped");
        std::remove(m_spoolPath.c_str());
        return;
    }
    CCmdBlockWriter block(MSG_DATA_NOTIFICATION, kBlockSize);
    block.PutText(kSpoolPath, kSpoolPathWidth, m_spoolPath);
    block.PutBool(kProjectLoad, m_projectLoad);
    block.Send();
}

void CDataNotificationBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_DATA_NOTIFICATION, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CDataNotificationCmd::Initialize");
    if (!block.IsTextWhole(kSpoolPath, kSpoolPathWidth))
        block.Refuse("the spool path does not fit its field");
    // The spool is read and then deleted: only one of the user's own spools may
    // be named here, and it is kept by the path the check resolved.
    std::string path = PrivateSpoolPath(block.GetText(kSpoolPath, kSpoolPathWidth));
    if (path.empty())
        block.Refuse("the spool path names no spool of the private temporary folder");
    m_spoolPath = std::move(path);
    m_projectLoad = block.GetBool(kProjectLoad);
}
