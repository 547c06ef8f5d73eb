/*
 * Passes the new session's project id through a 32-byte block: the 16-byte header, then the
 * 16-byte id. Send writes it and Initialize reads it back.
 */
#include "channel/SessionCreatedBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

namespace {

// 16 studio project id
constexpr int32_t kBlockSize = 32;
constexpr int32_t kProjectId = 16;

} // namespace

void CSessionCreatedBlock::Send() const {
    CCmdLogScope scope("CSessionCreatedCmd::Send");
    CCmdBlockWriter block(MSG_SESSION_CREATED, kBlockSize);
    block.PutId(kProjectId, m_projectId);
    block.Send();
}

void CSessionCreatedBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_SESSION_CREATED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CSessionCreatedCmd::Initialize");
    // Reached only for an accepted block, so a refused one leaves the former id in place.
    m_projectId = block.GetId(kProjectId);
}
