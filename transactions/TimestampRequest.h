#pragma once

#include "transactions/Request.h"

#include <string>

// Step 1 of the login: asks the server for the timestamp the password digest
// is made with.
class CTimestampRequest : public CRequest {
public:
    explicit CTimestampRequest(const std::string& userName);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    std::string m_userName;
};
