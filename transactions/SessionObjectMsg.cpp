/*
 * Carries a session object's id from the text body of a server message to the event sink.
 */
#include "transactions/SessionObjectMsg.h"

#include "foundation/ServerMessageClassIds.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/StreamMessage.h"

CSessionObjectMsg::CSessionObjectMsg() : CServerMessage(MSGTYPE_SESSION_OBJECT_MSG) {}

void CSessionObjectMsg::Initialize(CMessage* message) {
    // A message of another type leaves the null id in place, and Execute passes that on.
    if (auto* stream = dynamic_cast<CStreamMessage*>(message))
        m_sessionObject.FromString(stream->ReadBodyString().c_str());
}

void CSessionObjectMsg::Execute() {
    if (IJMSEvents* sink = GetEventSink())
        sink->OnSessionObjects(m_sessionObject);
}

const CId& CSessionObjectMsg::GetClassId() const {
    return CLSID_SESSION_OBJECT_MSG;
}
