/*
 * Sends the user name held by the current status as a message property; nothing is written to the
 * body.
 */
#include "transactions/ObjectIdRequest.h"

#include "persistence/Status.h"
#include "transport/StreamMessage.h"

CObjectIdRequest::CObjectIdRequest() : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_OBJECT_ID_REQUEST) {}

void CObjectIdRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetStringProperty("UserName", CStatus::GetStatus()->GetUserName());
}
