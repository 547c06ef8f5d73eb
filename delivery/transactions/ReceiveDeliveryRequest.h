#pragma once

#include "transactions/Request.h"

#include <string>

// Opens a delivery, or sends its receipt, by the recipient part of its key,
// which stands in for both the user name and the ticket. The server answers
// the opening with a join-session response holding the delivery's details.
class CReceiveDeliveryRequest : public CRequest {
public:
    explicit CReceiveDeliveryRequest(const std::string& recipientPart);
    void WriteMsgBody(CStreamMessage* message) override;

protected:
    CReceiveDeliveryRequest(ServerMsgType type, const std::string& recipientPart);

private:
    std::string m_recipientPart;
};
