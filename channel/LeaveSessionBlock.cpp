/*
 * The code alone is the message: sending passes no fields, and receiving creates a reader just for
 * its checks and for freeing the block at the end of the scope.
 */
#include "channel/LeaveSessionBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdLogScope.h"
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"

void CLeaveSessionBlock::Send() const {
    CCmdLogScope scope("CLeaveSessionCmd::Send");
    IMessenger::GetMessenger()->SendMsg(MSG_LEAVE_SESSION, HANDLER_SERVICES, false, false);
}

void CLeaveSessionBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LEAVE_SESSION, VSM_MSG_HEADER_SIZE,
                          CCmdBlockReader::PayloadWords::None, "CLeaveSessionCmd::Initialize");
}
