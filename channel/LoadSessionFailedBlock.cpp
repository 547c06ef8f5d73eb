/*
 * Carries a session-load failure between processes as one fixed-size block: Send writes the error
 * and text at the offsets below, and Initialize reads them back from the same offsets.
 */
#include "channel/LoadSessionFailedBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

namespace {

// 16 error · 20 text [1024]
constexpr int32_t kBlockSize = 1044;
constexpr int32_t kError = 16;
constexpr int32_t kText = 20;
// The text runs to the block's end: 20 + 1024 = 1044, so a new width also changes kBlockSize.
constexpr int32_t kTextWidth = 1024;

} // namespace

void CLoadSessionFailedBlock::Send() const {
    CCmdLogScope scope("CLoadSessionFailedCmd::Send");
    CCmdBlockWriter block(MSG_LOAD_SESSION_FAILED, kBlockSize);
    block.PutLong(kError, m_error);
    block.PutText(kText, kTextWidth, m_text);
    block.Send();
}

void CLoadSessionFailedBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LOAD_SESSION_FAILED, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CLoadSessionFailedCmd::Initialize");
    m_error = block.GetLong(kError);
    m_text = block.GetText(kText, kTextWidth);
}
