/*
 * Takes the session number from a stream message's property and reports it to the event sink on
 * Execute. Any other kind of message leaves the number at 0, which Execute would still report.
 */
#include "transactions/JoinSessionMsg.h"

#include "foundation/ServerMessageClassIds.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/StreamMessage.h"

CJoinSessionMsg::CJoinSessionMsg() : CServerMessage(MSGTYPE_JOIN_SESSION_MSG) {}

void CJoinSessionMsg::Initialize(CMessage* message) {
    if (auto* stream = dynamic_cast<CStreamMessage*>(message))
        m_sessionId = stream->GetInt32Property("SessionId");
}

void CJoinSessionMsg::Execute() {
    if (IJMSEvents* sink = GetEventSink())
        sink->OnJoinSessionRequest(m_sessionId);
}

const CId& CJoinSessionMsg::GetClassId() const {
    return CLSID_JOIN_SESSION_MSG;
}
