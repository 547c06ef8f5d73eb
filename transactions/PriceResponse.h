#pragma once

#include "transactions/Response.h"

#include <cstdint>
#include <string>

// The price of a delivery: a whole number the sender sends back when it
// creates the delivery, and a text that describes it for the user.
class CPriceResponse : public CResponse {
public:
    void ReadSuccessBody(CStreamMessage* message) override;
    // Hands cost and text to the sink's delivery price.
    void Execute() override;
    const CId& GetClassId() const override;

private:
    int32_t m_cost = 0;
    std::string m_costText;
};
