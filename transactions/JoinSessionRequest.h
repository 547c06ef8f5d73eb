#pragma once

#include "transactions/Request.h"

// Joins a session; the session's number replaces the header's "SessionId".
class CJoinSessionRequest : public CRequest {
public:
    explicit CJoinSessionRequest(int32_t sessionId);
    void WriteMsgBody(CStreamMessage* message) override;
};
