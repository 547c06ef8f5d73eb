#pragma once

#include "transactions/Request.h"

// Asks for the seeds of new object identifiers.
class CObjectIdRequest : public CRequest {
public:
    CObjectIdRequest();
    void WriteMsgBody(CStreamMessage* message) override;
};
