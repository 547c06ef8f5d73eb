/*
 * Announces a deleted session by message code alone, so there are no fields to write or read.
 */
#include "channel/SessionDeletedBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdLogScope.h"
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"

void CSessionDeletedBlock::Send() const {
    CCmdLogScope scope("CSessionDeletedCmd::Send");
    IMessenger::GetMessenger()->SendMsg(MSG_SESSION_DELETED, HANDLER_SERVICES, false, false);
}

void CSessionDeletedBlock::Initialize(CVsmMsg* received) {
    // The reader is built only for its checks and to take the block over.
    CCmdBlockReader block(received, MSG_SESSION_DELETED, VSM_MSG_HEADER_SIZE,
                          CCmdBlockReader::PayloadWords::None, "CSessionDeletedCmd::Initialize");
}
