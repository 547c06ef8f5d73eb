#pragma once

#include "transactions/Request.h"
#include "transport/DeliveryRecipients.h"

#include <cstdint>
#include <string>

// Reports the end of the upload and asks the server to notify the
// recipients. The body lists every recipient (in the map's order) with the
// recipient part of its key; only with keyInMail does the request carry the
// delivery part, so that the server can put whole keys into the mails.
class CFinishDeliveryRequest : public CRequest {
public:
    // deliveryPart is the key's delivery part (13 characters).
    CFinishDeliveryRequest(bool success, bool keyInMail, const DeliveryRecipientMap& recipients,
                           int64_t size, const std::string& deliveryPart);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    bool m_success;
    bool m_keyInMail;
    const DeliveryRecipientMap m_recipients;
    int64_t m_size;
    std::string m_deliveryPart;
};
