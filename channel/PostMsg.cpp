#include "channel/PostMsg.h"

#include "channel/CmdBlockReader.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/FixedText.h"

namespace {

// Offsets of the fields, as the reader takes them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int32_t kChangeSpoolAt = offsetof(CPostMsg, changeSpoolPath);
constexpr int32_t kMediaSpoolAt = offsetof(CPostMsg, mediaSpoolPath);
constexpr int32_t kCacheRootAt = offsetof(CPostMsg, cacheRoot);
#pragma GCC diagnostic pop

} // namespace

CPostMsg::CPostMsg() : CVsmMsg(MSG_POST, sizeof(CPostMsg)) {}

bool CPostMsg::SetPaths(const CPostPaths& paths) {
    using vsm::fixedtext::StoreWhole;
    return StoreWhole(changeSpoolPath, kPathWidth, paths.changeSpool) &&
           StoreWhole(mediaSpoolPath, kPathWidth, paths.mediaSpool) &&
           StoreWhole(cacheRoot, kPathWidth, paths.cacheRoot);
}

CPostPaths CPostMsg::Read(CVsmMsg* block, const char* context) {
    const CCmdBlockReader reader(block, MSG_POST, sizeof(CPostMsg),
                                 CCmdBlockReader::PayloadWords::None, context,
                                 CCmdBlockReader::Refusal::RequestResult);
    CPostPaths paths;
    paths.changeSpool = reader.GetWholeText(kChangeSpoolAt, kPathWidth);
    paths.mediaSpool = reader.GetWholeText(kMediaSpoolAt, kPathWidth);
    paths.cacheRoot = reader.GetWholeText(kCacheRootAt, kPathWidth);
    return paths;
}

CPauseMsg::CPauseMsg(bool on) : CVsmMsg(MSG_PAUSE, sizeof(CPauseMsg)), pause(on ? 1 : 0) {}
