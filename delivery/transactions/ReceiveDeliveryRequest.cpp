/*
 * Builds a system-queue request whose body carries the recipient part under two property names.
 * The public constructor delegates to the protected one, through which a derived request can send
 * the same body under another message type.
 */
#include "delivery/transactions/ReceiveDeliveryRequest.h"

#include "transport/StreamMessage.h"

CReceiveDeliveryRequest::CReceiveDeliveryRequest(const std::string& recipientPart)
    : CReceiveDeliveryRequest(MSGTYPE_RECEIVE_DELIVERY_REQUEST, recipientPart) {}

CReceiveDeliveryRequest::CReceiveDeliveryRequest(ServerMsgType type,
                                                 const std::string& recipientPart)
    : CRequest(REQUEST_QUEUE_SYSTEM, type), m_recipientPart(recipientPart) {}

void CReceiveDeliveryRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetStringProperty("UserName", m_recipientPart);
    message->SetStringProperty("Ticket", m_recipientPart);
}
