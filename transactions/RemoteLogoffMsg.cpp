/*
 * Takes the reason out of a logoff message from the server and hands it to the event sink.
 */
#include "transactions/RemoteLogoffMsg.h"

#include "foundation/ServerMessageClassIds.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/StreamMessage.h"

CRemoteLogoffMsg::CRemoteLogoffMsg() : CServerMessage(MSGTYPE_REMOTE_LOGOFF_MSG) {}

void CRemoteLogoffMsg::Initialize(CMessage* message) {
    // With a message of another kind the reason stays empty, and Execute still reports the logoff.
    if (auto* stream = dynamic_cast<CStreamMessage*>(message))
        m_reason = stream->GetStringProperty("Reason");
}

void CRemoteLogoffMsg::Execute() {
    if (IJMSEvents* sink = GetEventSink())
        sink->OnRemoteLogoff(m_reason.c_str());
}

const CId& CRemoteLogoffMsg::GetClassId() const {
    return CLSID_REMOTE_LOGOFF_MSG;
}
