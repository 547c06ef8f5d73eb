/*
 * Turns the details of a new delivery into a system-queue message, with the numbers and names as
 * properties and the sender's text as a body that ends in a 0 byte.
 */
#include "delivery/transactions/CreateDeliveryRequest.h"

#include "transport/StreamMessage.h"

// The texts are copied into members, so the caller's strings need not outlive the constructor.
CCreateDeliveryRequest::CCreateDeliveryRequest(int64_t size, int32_t recipients, int32_t cost,
                                               const std::string& message,
                                               const std::string& deliveryName,
                                               const std::string& owner, const std::string& ticket)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_CREATE_DELIVERY_REQUEST), m_size(size),
      m_recipients(recipients), m_cost(cost), m_message(message), m_deliveryName(deliveryName),
      m_owner(owner), m_ticket(ticket) {}

void CCreateDeliveryRequest::WriteMsgBody(CStreamMessage* message) {
    // The server reads the message up to its 0 byte, so one inside would cut
    // it short: the text ends at the first.
    const std::string text = m_message.substr(0, m_message.find('\0'));
    message->SetInt64Property("Size", m_size);
    message->SetInt32Property("NumRecipients", m_recipients);
    message->SetInt32Property("DeliveryCost", m_cost);
    message->SetStringProperty("DeliveryName", m_deliveryName);
    message->SetStringProperty("OwnerName", m_owner);
    message->SetStringProperty("Key", m_ticket);
    // This size counts the closing 0 byte and must match what the two body writes below produce:
    // "Hello" gives 6, an empty message 1. It is taken from the cut text, not from m_message,
    // which may be longer.
    message->SetInt32Property("CustomInfoSize", static_cast<int32_t>(text.size() + 1));
    message->SetStringProperty("SessionNotes", "");
    message->WriteBodyBytes(text.data(), static_cast<uint32_t>(text.size()));
    message->WriteBodyByte(0);
}
