/*
 * Carries the session number through the request's own session id, so the body writer adds only
 * the delivery ticket.
 */
#include "transactions/JoinSessionRequest.h"

#include "transactions/DeliveryTicket.h"

CJoinSessionRequest::CJoinSessionRequest(int32_t sessionId)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_JOIN_SESSION_REQUEST) {
    SetSessionId(sessionId);
}

void CJoinSessionRequest::WriteMsgBody(CStreamMessage* message) {
    WriteDeliveryTicket(message);
}
