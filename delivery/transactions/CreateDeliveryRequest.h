#pragma once

#include "transactions/Request.h"

#include <cstdint>
#include <string>

// Creates the delivery on the server at the price the user accepted. The
// sender's message travels as the body, with a terminating 0 byte, and comes
// back to each recipient with the delivery's details. The server answers
// with a join-session response that describes the delivery as a session.
class CCreateDeliveryRequest : public CRequest {
public:
    // ticket is the digest text of the delivery part of the key (never the
    // key itself), owner the sender's name.
    CCreateDeliveryRequest(int64_t size, int32_t recipients, int32_t cost,
                           const std::string& message, const std::string& deliveryName,
                           const std::string& owner, const std::string& ticket);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    int64_t m_size;
    int32_t m_recipients;
    int32_t m_cost;
    std::string m_message;
    std::string m_deliveryName;
    std::string m_owner;
    std::string m_ticket;
};
