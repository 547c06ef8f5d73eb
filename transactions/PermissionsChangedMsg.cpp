/*
 * Initialize copies three message properties into fields, and Execute hands them to the event
 * sink, so Initialize has to run first.
 */
#include "transactions/PermissionsChangedMsg.h"

#include "foundation/ServerMessageClassIds.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/StreamMessage.h"

CPermissionsChangedMsg::CPermissionsChangedMsg()
    : CClientMessage(MSGTYPE_PERMISSIONS_CHANGED_MSG, std::string()) {}

void CPermissionsChangedMsg::Initialize(CMessage* message) {
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    // A message of another kind leaves all three fields at 0.
    if (!stream)
        return;
    m_level = stream->GetInt32Property("PermissionLevel");
    m_userNumber = stream->GetInt32Property("UserId");
    m_sessionId = stream->GetInt32Property("SessionId");
}

void CPermissionsChangedMsg::Execute() {
    // Without a sink the change is dropped; nothing keeps it for later.
    if (IJMSEvents* sink = GetEventSink())
        sink->OnPermissionsChanged(m_level, m_userNumber, m_sessionId);
}

const CId& CPermissionsChangedMsg::GetClassId() const {
    return CLSID_PERMISSIONS_CHANGED_MSG;
}
