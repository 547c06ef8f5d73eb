/*
 * Puts the user's name into the request that asks for the login timestamp.
 */
#include "transactions/TimestampRequest.h"

#include "transport/StreamMessage.h"

CTimestampRequest::CTimestampRequest(const std::string& userName)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_TIMESTAMP_REQUEST), m_userName(userName) {}

void CTimestampRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetStringProperty("UserName", m_userName);
}
