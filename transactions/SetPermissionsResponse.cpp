/*
 * Keeps the text a successful answer carries for the user and fires it as a server message when
 * executed.
 */
#include "transactions/SetPermissionsResponse.h"

#include "foundation/ServerMessageClassIds.h"
#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

void CSetPermissionsResponse::ReadSuccessBody(CStreamMessage* message) {
    m_informUser = message->GetStringProperty("InformUser");
}

void CSetPermissionsResponse::Execute() {
    // Without a text there is nothing to tell, so no event is fired.
    if (m_informUser.empty())
        return;
    if (IServerCommunication* communication = GetServerCommunication())
        communication->FireOnServerMessage(m_informUser.c_str(), "", 0);
}

const CId& CSetPermissionsResponse::GetClassId() const {
    return CLSID_SET_PERMISSIONS_RESPONSE;
}
