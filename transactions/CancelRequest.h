#pragma once

#include "transactions/Request.h"

// Asks the server to cancel the transaction's outstanding request of the given
// type. A single part by itself.
class CCancelRequest : public CRequest {
public:
    explicit CCancelRequest(int32_t typeToCancel);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    int32_t m_typeToCancel;
};
