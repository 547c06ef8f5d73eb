/*
 * Writes the delivery's size and recipient count as two named properties, the size in 64 bits so
 * that it may pass 2 GB.
 */
#include "delivery/transactions/PriceRequest.h"

#include "transport/StreamMessage.h"

CPriceRequest::CPriceRequest(int64_t size, int32_t recipients)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_PRICE_REQUEST), m_size(size),
      m_recipients(recipients) {}

void CPriceRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetInt64Property("Size", m_size);
    message->SetInt32Property("NumRecipients", m_recipients);
}
