#pragma once

#include "transactions/Request.h"

#include <cstdint>

// Asks the server what a delivery of size bytes to a number of recipients
// costs; the answer is a CPriceResponse.
class CPriceRequest : public CRequest {
public:
    CPriceRequest(int64_t size, int32_t recipients);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    int64_t m_size;
    int32_t m_recipients;
};
