/*
 * Tells the event sink that messages are waiting, with a fixed count of 1; without a sink, Execute
 * does nothing.
 */
#include "transactions/MessagingMsg.h"

#include "foundation/ServerMessageClassIds.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"

CMessagingMsg::CMessagingMsg() : CClientMessage(MSGTYPE_MESSAGING_MSG, std::string()) {}

void CMessagingMsg::Execute() {
    if (IJMSEvents* sink = GetEventSink())
        sink->OnMessagesWaiting(1);
}

const CId& CMessagingMsg::GetClassId() const {
    return CLSID_MESSAGING_MSG;
}
