/*
 * Builds the message that names the type of request to cancel and the current user, whose name is
 * read when the body is written, not at construction.
 */
#include "transactions/CancelRequest.h"

#include "persistence/Status.h"
#include "transport/StreamMessage.h"

CCancelRequest::CCancelRequest(int32_t typeToCancel)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_CANCEL_REQUEST), m_typeToCancel(typeToCancel) {
    SetPart(1, 1);
}

void CCancelRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetInt32Property("MsgType", MSGTYPE_CANCEL_REQUEST);
    message->SetInt32Property("MsgTypeToCancel", m_typeToCancel);
    message->SetStringProperty("UserName", CStatus::GetStatus()->GetUserName());
}
