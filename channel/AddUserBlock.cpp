/*
 * Packs a user's number and name into a fixed-size message block and reads them back. Send and
 * Initialize use the same offsets, so a layout change reaches both directions at once.
 */
#include "channel/AddUserBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

namespace {

// 16 user number · 20 user name [64]
constexpr int32_t kBlockSize = 84;
constexpr int32_t kUserNumber = 16;
constexpr int32_t kUserName = 20;
// The name closes the block, 20 + 64 = 84, so a wider name needs kBlockSize raised equally.
constexpr int32_t kUserNameWidth = 64;

} // namespace

void CAddUserBlock::Send() const {
    CCmdLogScope scope("CAddUserCmd::Send");
    CCmdBlockWriter block(MSG_ADD_USER, kBlockSize);
    block.PutLong(kUserNumber, m_userNumber);
    block.PutText(kUserName, kUserNameWidth, m_userName);
    block.Send();
}

void CAddUserBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_ADD_USER, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          "CAddUserCmd::Initialize");
    m_userNumber = block.GetLong(kUserNumber);
    m_userName = block.GetText(kUserName, kUserNameWidth);
}
