/*
 * Builds and sends the header common to the requests, leaving the body to the subclass's
 * WriteMsgBody. User, session and queue name are fixed at construction, whereas the mode, part
 * numbers and transaction number are taken when the message is built, so those numbers must be set
 * before Send.
 */
#include "transactions/Request.h"

#include "persistence/Status.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"
#include "transport/StreamMessage.h"

CRequest::CRequest(RequestQueue queue, ServerMsgType type) : m_msgType(type) {
    CStatus* status = CStatus::GetStatus();
    m_userId = status->GetUserId();
    m_sessionId = status->GetSessionId();
    if (IServerCommunication* communication = GetServerCommunication())
        m_destination = queue == REQUEST_QUEUE_SESSION ? communication->GetSessionRequestQueueName()
                                                       : communication->GetSystemRequestQueueName();
}

CRequest::~CRequest() = default;

std::unique_ptr<CStreamMessage> CRequest::BuildMessage() {
    auto message = std::make_unique<CStreamMessage>();
    message->SetInt32Property("MsgType", m_msgType);
    message->SetInt32Property("UserId", m_userId);
    message->SetInt32Property("SessionId", m_sessionId);
    message->SetInt32Property("MsgNum", m_msgNum);
    message->SetInt32Property("TotalMsgs", m_totalMsgs);
    message->SetInt32Property("TxnNumber", m_txnNumber);
    message->SetInt32Property("Mode", static_cast<int32_t>(CStatus::GetStatus()->GetMode()));
    message->SetDestination(m_destination);
    // Runs last, so that a property the subclass sets again wins over the header's.
    WriteMsgBody(message.get());
    return message;
}

void CRequest::Send() {
    std::unique_ptr<CStreamMessage> message = BuildMessage();
    // Without a message manager nothing is sent and the caller is not told.
    if (CMessageManager* manager = GetMessageManager())
        manager->Send(message.get());
}
