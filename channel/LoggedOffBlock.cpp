/*
 * Moves the log-off reason through a fixed-size block without payload; Send and Initialize share
 * the offsets below, so both ends must agree on them.
 */
#include "channel/LoggedOffBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

namespace {

// 16 reason [256]
constexpr int32_t kBlockSize = 272;
constexpr int32_t kReason = 16;
// The reason takes everything after the 16-byte header: 16 + 256 = 272, the block size.
constexpr int32_t kReasonWidth = 256;

} // namespace

void CLoggedOffBlock::Send() const {
    CCmdLogScope scope("CLoggedOffCmd::Send");
    CCmdBlockWriter block(MSG_LOGGED_OFF, kBlockSize);
    block.PutText(kReason, kReasonWidth, m_reason);
    block.Send();
}

void CLoggedOffBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LOGGED_OFF, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          "CLoggedOffCmd::Initialize");
    m_reason = block.GetText(kReason, kReasonWidth);
}
