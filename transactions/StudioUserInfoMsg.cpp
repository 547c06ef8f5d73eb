/*
 * Reads who entered or left from a server message and tells the event sink.
 */
#include "transactions/StudioUserInfoMsg.h"

#include "foundation/ServerMessageClassIds.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/StreamMessage.h"

CStudioUserInfoMsg::CStudioUserInfoMsg() : CServerMessage(MSGTYPE_STUDIO_USER_INFO_MSG) {}

void CStudioUserInfoMsg::Initialize(CMessage* message) {
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    // A message of another type leaves the defaults: not entered, number 0, no name.
    if (!stream)
        return;
    m_entered = stream->GetBoolProperty("EnterLeaveFlag");
    m_userNumber = stream->GetInt32Property("UserId");
    m_userName = stream->GetStringProperty("UserName");
}

void CStudioUserInfoMsg::Execute() {
    IJMSEvents* sink = GetEventSink();
    if (!sink)
        return;
    // The flag picks the event: with user 7, true gives OnUserEntered with 7 and the name, false
    // gives OnUserLeft with 7 alone.
    if (m_entered)
        sink->OnUserEntered(m_userNumber, m_userName.c_str());
    else
        sink->OnUserLeft(m_userNumber);
}

const CId& CStudioUserInfoMsg::GetClassId() const {
    return CLSID_STUDIO_USER_INFO_MSG;
}
