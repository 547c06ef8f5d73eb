/*
 * Writes and reads the blocks that start a post and that switch pause on or off. The offsets come
 * from the message structs, so writer and reader follow the same layout. The writers return a
 * block for the caller to send; the readers return a result code and put the values in a reference
 * parameter.
 */
#include "channel/PostMsg.h"

#include "channel/CmdBlockReader.h"
#include "channel/VsmMsgCodes.h"

#include <utility>

namespace {

// Where the fields lie, for the writers and the reader below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int32_t kChangeSpoolAt = offsetof(CPostMsg, changeSpoolPath);
constexpr int32_t kMediaSpoolAt = offsetof(CPostMsg, mediaSpoolPath);
constexpr int32_t kCacheRootAt = offsetof(CPostMsg, cacheRoot);
constexpr int32_t kPauseAt = offsetof(CPauseMsg, pause);
#pragma GCC diagnostic pop

} // namespace

std::optional<CCmdBlockWriter> CPostMsg::Write(const CPostPaths& paths) {
    CCmdBlockWriter block(MSG_POST, sizeof(CPostMsg));
    // The first path that can't be written whole ends the chain, and the half-filled block is
    // discarded, so a caller never gets a post with some paths absent.
    if (!block.PutWholeText(kChangeSpoolAt, kPathWidth, paths.changeSpool) ||
        !block.PutWholeText(kMediaSpoolAt, kPathWidth, paths.mediaSpool) ||
        !block.PutWholeText(kCacheRootAt, kPathWidth, paths.cacheRoot))
        return std::nullopt;
    return block;
}

int32_t CPostMsg::Read(CVsmMsg* block, const char* context, CPostPaths& paths) {
    // With Refusal::ResultKept a refusal stays in the reader, to be asked for through IsRefused
    // and Result after the fields were read.
    const CCmdBlockReader reader(block, MSG_POST, sizeof(CPostMsg),
                                 CCmdBlockReader::PayloadWords::None, context,
                                 CCmdBlockReader::Refusal::ResultKept);
    // Collected in a local first, so that the caller's paths are replaced in one step, by the full
    // set or by empty ones.
    CPostPaths read;
    read.changeSpool = reader.GetWholeText(kChangeSpoolAt, kPathWidth);
    read.mediaSpool = reader.GetWholeText(kMediaSpoolAt, kPathWidth);
    read.cacheRoot = reader.GetWholeText(kCacheRootAt, kPathWidth);
    // Paths read before a later one failed are not the post's either.
    paths = reader.IsRefused() ? CPostPaths() : std::move(read);
    return reader.Result();
}

CCmdBlockWriter CPauseMsg::Write(bool on) {
    CCmdBlockWriter block(MSG_PAUSE, sizeof(CPauseMsg));
    block.PutBool(kPauseAt, on);
    return block;
}

int32_t CPauseMsg::Read(CVsmMsg* block, const char* context, bool& pause) {
    const CCmdBlockReader reader(block, MSG_PAUSE, sizeof(CPauseMsg),
                                 CCmdBlockReader::PayloadWords::None, context,
                                 CCmdBlockReader::Refusal::ResultKept);
    // Assigned whatever the result is, so a caller has to check the returned code before acting on
    // pause.
    pause = reader.GetBool(kPauseAt);
    return reader.Result();
}
