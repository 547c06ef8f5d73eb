/*
 * Sends the ownership table as a block's payload and copies a received payload into a store of its
 * own.
 */
#include "channel/InitializeOwnershipBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

namespace {

// Payload words only.
constexpr int32_t kBlockSize = 24;

} // namespace

void CInitializeOwnershipBlock::Send() const {
    CCmdLogScope scope("CInitializeOwnershipCmd::Send");
    // A missing table has to be caught here: MakeBlock would build a block without payload bytes,
    // and that would be sent.
    if (m_table.Get())
        m_table.MakeBlock(MSG_INITIALIZE_OWNERSHIP, kBlockSize).Send();
}

void CInitializeOwnershipBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_INITIALIZE_OWNERSHIP, kBlockSize,
                          CCmdBlockReader::PayloadWords::Present,
                          "CInitializeOwnershipCmd::Initialize");
    m_table.ReadFrom(block);
}
