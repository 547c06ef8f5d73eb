#pragma once

#include "transactions/Response.h"

#include <cstdint>
#include <string>

// The price of a delivery: a whole number the sender sends back when it
// creates the delivery, and a text that describes it for the user.
class CPriceResponse : public CResponse {
public:
    void ReadSuccessBody(CStreamMessage* message) override;
    // Hands cost and text to the sink's delivery price, when it is one.
    void Execute() override;
    const CId& GetClassId() const override;
    // A cost that is a whole number of credits, none below nothing: an answer
    // without one prices nothing.
    bool IsPrice() const { return m_isPrice; }

private:
    int32_t m_cost = 0;
    bool m_isPrice = false;
    std::string m_costText;
};
