/*
 * Writes the message that closes an upload: named properties first, then a pair of body strings
 * for each recipient.
 */
#include "delivery/transactions/FinishDeliveryRequest.h"

#include "transport/StreamMessage.h"

CFinishDeliveryRequest::CFinishDeliveryRequest(bool success, bool keyInMail,
                                               const DeliveryRecipientMap& recipients, int64_t size,
                                               const std::string& deliveryPart)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_FINISH_DELIVERY_REQUEST), m_success(success),
      m_keyInMail(keyInMail), m_recipients(recipients), m_size(size), m_deliveryPart(deliveryPart) {
}

void CFinishDeliveryRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetBoolProperty("Success", m_success);
    message->SetBoolProperty("DeliveryRequired", m_keyInMail);
    message->SetInt64Property("Size", m_size);
    // Without keyInMail the property is left out altogether, not sent empty.
    if (m_keyInMail)
        message->SetStringProperty("Key", m_deliveryPart);
    // The pairs carry no end mark, so this count has to match what the loop writes.
    message->SetInt32Property("NumRecipients", static_cast<int32_t>(m_recipients.size()));
    // The address comes first, then the key's start: "AB12-CD34" goes out as "AB12".
    for (const auto& [address, key] : m_recipients) {
        message->WriteBodyString(address);
        // Whole keys never leave without the user's choice: only the text
        // before the first "-" goes.
        message->WriteBodyString(key.substr(0, key.find('-')));
    }
}
